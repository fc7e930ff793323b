#include "platform/files/FolderCare.h"

#include "platform/text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files
{

namespace
{

FileError errorFor(int code, const QString& what, const QString& path)
{
    return FileError { code, QStringLiteral("%1 %2: %3.").arg(what, path, SystemError::text(code)) };
}

// Folders nested deeper than this are left in place rather than holding a descriptor
// per level without end.
constexpr int kDeepestFolder = 128;

// Removes `name` inside the open folder `parent`; 0 or the first errno met.
int removeAt(int parent, const char* name, int depth)
{
    struct stat st {
    };
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    if (depth >= kDeepestFolder)
        return ELOOP;
    // O_NOFOLLOW: a folder swapped for a link since the look above is not entered.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
    }
    int err = 0;
    for (const std::string& entryName : names) {
        const int e = removeAt(::dirfd(dir), entryName.c_str(), depth + 1);
        if (e != 0 && err == 0)
            err = e;
    }
    ::closedir(dir);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT && err == 0)
        err = errno;
    return err;
}

bool ownedPrivateFolder(const QString& path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

bool copyBytes(int from, int to)
{
    bool ranges = true;
    for (;;) {
        if (ranges) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            ranges = false;
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

} // namespace

std::optional<EntryFacts> entryFacts(const QString& path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    EntryFacts facts;
    if (S_ISREG(st.st_mode))
        facts.type = EntryFacts::Type::regular;
    else if (S_ISDIR(st.st_mode))
        facts.type = EntryFacts::Type::folder;
    else if (S_ISLNK(st.st_mode))
        facts.type = EntryFacts::Type::link;
    facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    return facts;
}

std::optional<QStringList> listNames(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

Result<void> removeNoFollow(const QString& path)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not remove"), path));
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT ? Result<void> {}
                               : std::unexpected(errorFor(errno, QStringLiteral("Could not remove"), path));
    const int err = removeAt(parent, name.constData(), 0);
    ::close(parent);
    if (err != 0)
        return std::unexpected(errorFor(err, QStringLiteral("Could not remove"), path));
    return {};
}

Result<void> copyExclusive(const QString& from, const QString& to)
{
    if (const int code = injectedFailure(to))
        return std::unexpected(errorFor(code, QStringLiteral("Could not copy to"), to));
    const int source = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not read"), from));
    const QByteArray target = QFile::encodeName(to);
    const int copy = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (copy < 0) {
        const int err = errno;
        ::close(source);
        return std::unexpected(errorFor(err, QStringLiteral("Could not copy to"), to));
    }
    const bool ok = copyBytes(source, copy) && ::fsync(copy) == 0;
    const int err = ok ? 0 : errno;
    ::close(source);
    ::close(copy);
    if (!ok) {
        ::unlink(target.constData());
        return std::unexpected(errorFor(err, QStringLiteral("Could not copy to"), to));
    }
    return {};
}

Result<QString> privateFolder(const QString& parent, const QString& name)
{
    const QString path = QDir(parent).filePath(name);
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not create"), path));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        ::chmod(native.constData(), 0700);
    else if (errno != EEXIST)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not create"), path));
    if (ownedPrivateFolder(path))
        return path;
    // Someone else's folder, a link, or one others can read: never ours to fill.
    QByteArray fresh = native + "-XXXXXX";
    if (!::mkdtemp(fresh.data()))
        return std::unexpected(errorFor(errno, QStringLiteral("Could not create"), path));
    return QFile::decodeName(fresh);
}

} // namespace platform::files
