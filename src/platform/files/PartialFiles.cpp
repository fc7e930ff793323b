#include "platform/files/PartialFiles.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cctype>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files::partials
{

namespace
{

std::mutex& lock()
{
    static auto* mutex = new std::mutex; // never destroyed: a signal may come during exit
    return *mutex;
}

QStringList& noted()
{
    static auto* paths = new QStringList;
    return *paths;
}

} // namespace

void note(const QString& path)
{
    std::lock_guard guard(lock());
    noted().append(path);
}

void forget(const QString& path)
{
    std::lock_guard guard(lock());
    noted().removeOne(path);
}

Noted::Noted(QString path)
    : path_(std::move(path))
{
    note(path_);
}

Noted::~Noted()
{
    forget(path_);
}

void removeAllAndHold()
{
    // Never unlocked: a writer that would note a new file waits here until the
    // process has ended.
    lock().lock();
    for (const QString& path : noted())
        ::unlink(QFile::encodeName(path).constData());
}

bool isPartialName(const QString& name)
{
    if (name.startsWith(QStringLiteral(".kivo-partial-")))
        return true;
    static const QString tag = QStringLiteral(".partial-");
    const qsizetype at = name.lastIndexOf(tag);
    if (at <= 0 || at + tag.size() + 8 != name.size())
        return false;
    for (qsizetype i = at + tag.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i].toLatin1())) || name[i].unicode() > 127)
            return false;
    return true;
}

namespace
{

using FileKey = std::pair<dev_t, ino_t>;

// The regular files the processes this user may look into hold open.
std::set<FileKey> filesHeldOpen()
{
    std::set<FileKey> held;
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return held;
    while (const dirent* process = ::readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])))
            continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* open = ::opendir(fds.c_str());
        if (!open)
            continue; // gone, or another user's
        while (const dirent* fd = ::readdir(open)) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat info {
            };
            if (::stat((fds + '/' + fd->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                held.insert({ info.st_dev, info.st_ino });
        }
        ::closedir(open);
    }
    ::closedir(processes);
    return held;
}

} // namespace

QStringList sweepLeftovers(const QString& folder)
{
    QStringList removed;
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return removed;
    const QDir dir(folder);
    QStringList candidates = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    candidates.removeIf([](const QString& name) { return !isPartialName(name); });
    if (candidates.isEmpty())
        return removed;
    // Looked up after the listing: a file a running writer made since is held by then.
    const std::set<FileKey> held = filesHeldOpen();
    const time_t now = ::time(nullptr);
    for (const QString& name : candidates) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat info {
        };
        // Only plain files of this user: never a link, a folder or another person's file.
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
            || held.contains({ info.st_dev, info.st_ino }))
            continue;
        // A time ahead of this clock is another computer's, and as recent as can be.
        if (info.st_mtime > now || now - info.st_mtime < kLeftoverQuietSeconds)
            continue;
        const bool gone = ::unlink(native.constData()) == 0;
        if (gone)
            removed << name;
        platform::log::write(gone
                ? QStringLiteral("Kivo: removed %1, a file an earlier run of Kivo left half written.").arg(path)
                : QStringLiteral("Kivo: could not remove %1, a file an earlier run of Kivo left half written.")
                      .arg(path));
    }
    return removed;
}

} // namespace platform::files::partials
