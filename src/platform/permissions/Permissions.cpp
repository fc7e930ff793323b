#include "platform/permissions/Permissions.h"

#include "platform/audio/SoundServer.h"
#include "platform/input/GlobalInput.h"
#include "platform/screen/XConnection.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::permissions
{

Status screenRecording()
{
    return screenRefusal() ? Status::denied : Status::granted;
}

std::optional<ScreenRefusal> screenRefusal()
{
    ScreenRefusal refusal { qEnvironmentVariable("DISPLAY") };
    auto x = platform::screen::XConnection::open();
    if (!x) {
        refusal.unreachable = true;
        return refusal;
    }
    for (const char* extension : { "MIT-SHM", "Composite" })
        if (!(*x)->hasExtension(extension))
            refusal.missingExtensions << QString::fromLatin1(extension);
    return refusal.missingExtensions.isEmpty() ? std::nullopt : std::optional(refusal);
}

Status inputMonitoring()
{
    return platform::input::GlobalInput::available() ? Status::granted : Status::denied;
}

Status microphone()
{
    return platform::audio::SoundServer::defaultSourceName().has_value() ? Status::granted : Status::denied;
}

Status camera()
{
    return cameraRefusal() ? Status::denied : Status::granted;
}

std::optional<CameraRefusal> cameraRefusal()
{
    QStringList nodes = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System);
    if (nodes.isEmpty())
        return std::nullopt;
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b; // video2 before video10
    });
    for (const QString& node : nodes)
        if (::access(QFile::encodeName(QStringLiteral("/dev/") + node).constData(), R_OK) == 0)
            return std::nullopt;
    CameraRefusal refusal { QStringLiteral("/dev/") + nodes.first(), {} };
    struct stat info = {};
    if (::stat(QFile::encodeName(refusal.node).constData(), &info) == 0 && info.st_gid != 0) {
        // getgrgid_r with a buffer of the size the system suggests, grown if it is short.
        long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 1024);
        struct group entry = {};
        struct group* found = nullptr;
        int error = 0;
        while ((error = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
            && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (error == 0 && found && found->gr_name)
            refusal.group = QString::fromLocal8Bit(found->gr_name);
    }
    return refusal;
}

} // namespace platform::permissions
