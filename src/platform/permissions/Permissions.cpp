#include "platform/permissions/Permissions.h"

#include "platform/audio/SoundServer.h"
#include "platform/input/GlobalInput.h"
#include "platform/screen/XConnection.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace platform::permissions
{

Status screenRecording()
{
    auto x = platform::screen::XConnection::open();
    if (!x)
        return Status::denied;
    return (*x)->hasExtension("MIT-SHM") && (*x)->hasExtension("Composite") ? Status::granted : Status::denied;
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
    const QStringList nodes = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System);
    if (nodes.isEmpty())
        return Status::granted;
    for (const QString& node : nodes)
        if (::access(QFile::encodeName(QStringLiteral("/dev/") + node).constData(), R_OK) == 0)
            return Status::granted;
    return Status::denied;
}

} // namespace platform::permissions
