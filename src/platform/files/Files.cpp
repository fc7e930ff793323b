#include "platform/files/Files.h"

#include "platform/text/SystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform::files
{

namespace
{

std::mutex gInjectMutex;
std::vector<std::pair<QString, int>> gInjected;

FileError errorFor(int code, const QString& what, const QString& path)
{
    // A whole sentence: callers put it into sentences the person reads.
    return FileError { code, QStringLiteral("%1 %2: %3.").arg(what, path, SystemError::text(code)) };
}

int fsyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd);
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

int injectedFailure(const QString& path)
{
    std::lock_guard lock(gInjectMutex);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const auto& [prefix, code] : gInjected) {
        if (absolute.startsWith(prefix))
            return code;
    }
    return 0;
}

Result<QByteArray> readWhole(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a named pipe put where a sidecar belongs cannot hang the
    // reader; only regular files are read.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not open"), path));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(errorFor(err, QStringLiteral("Could not read"), path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(errorFor(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, QStringLiteral("Could not read"), path));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return std::unexpected(errorFor(EFBIG, QStringLiteral("Too large to read"), path));
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(errorFor(err, QStringLiteral("Could not read"), path));
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the cap holds for what is read too.
        if (bytes.size() + n > maxBytes) {
            ::close(fd);
            return std::unexpected(errorFor(EFBIG, QStringLiteral("Too large to read"), path));
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

namespace
{

// Writes `bytes` beside `path` under a temporary name, syncs it, then gives it its
// name: replacing what is there, or never (`replace` false). Whole or absent after a kill.
Result<void> writeThroughTemporary(const QString& path, const QByteArray& bytes, bool replace)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not write"), path));
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QByteArray temp
        = QFile::encodeName(folder + QStringLiteral("/.kivo-partial-") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not write"), path));
    ::fchmod(fd, 0644);
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int err = ok ? 0 : errno;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.constData());
        return std::unexpected(errorFor(err, QStringLiteral("Could not write"), path));
    }
    const QByteArray target = QFile::encodeName(path);
    const long rc = replace
        ? ::rename(temp.constData(), target.constData())
        : ::syscall(SYS_renameat2, AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0) {
        const int renameErr = errno;
        ::unlink(temp.constData());
        return std::unexpected(errorFor(renameErr, QStringLiteral("Could not write"), path));
    }
    fsyncFolder(folder);
    return {};
}

} // namespace

Result<void> writeAtomically(const QString& path, const QByteArray& bytes)
{
    return writeThroughTemporary(path, bytes, true);
}

Result<void> writeAtomicallyNew(const QString& path, const QByteArray& bytes)
{
    return writeThroughTemporary(path, bytes, false);
}

Result<void> moveNoReplace(const QString& from, const QString& to)
{
    if (const int code = injectedFailure(to) ? injectedFailure(to) : injectedFailure(from))
        return std::unexpected(errorFor(code, QStringLiteral("Could not move"), from));
    const long rc = ::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
        QFile::encodeName(to).constData(), RENAME_NOREPLACE);
    if (rc != 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not move"), from));
    fsyncFolder(QFileInfo(to).absolutePath());
    return {};
}

Result<void> copyNew(const QString& from, const QString& to)
{
    if (const int code = injectedFailure(to))
        return std::unexpected(errorFor(code, QStringLiteral("Could not copy"), from));
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not copy"), from));
    struct stat source {
    };
    if (::fstat(in, &source) != 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(errorFor(err, QStringLiteral("Could not copy"), from));
    }
    if (!S_ISREG(source.st_mode)) {
        ::close(in);
        return std::unexpected(errorFor(EINVAL, QStringLiteral("Could not copy"), from));
    }
    const QByteArray target = QFile::encodeName(to);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(errorFor(err, QStringLiteral("Could not copy"), from));
    }
    // Any failure takes the copy away: a part must never pass for the whole file.
    const auto fail = [&](int err, bool outOpen) {
        if (outOpen)
            ::close(out);
        ::close(in);
        ::unlink(target.constData());
        return std::unexpected(errorFor(err, QStringLiteral("Could not copy"), from));
    };
    qint64 copied = 0;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, true);
        }
        if (n == 0)
            break;
        if (!writeAll(out, QByteArray::fromRawData(buffer.constData(), n)))
            return fail(errno ? errno : EIO, true);
        copied += n;
    }
    struct stat after {
    };
    if (::fstat(in, &after) != 0 || after.st_size != copied)
        return fail(EIO, true); // the source changed while it was copied
    // As a rename would keep them; the mode given at creation passed through the umask.
    const struct timespec times[2] = { source.st_atim, source.st_mtim };
    ::futimens(out, times);
    ::fchmod(out, source.st_mode & 07777);
    if (::fsync(out) != 0)
        return fail(errno, true);
    struct stat written {
    };
    if (::fstat(out, &written) != 0 || written.st_size != copied)
        return fail(EIO, true);
    // The close can report what the writes did not (a file system that writes late).
    if (::close(out) != 0)
        return fail(errno, false);
    ::close(in);
    fsyncFolder(QFileInfo(to).absolutePath());
    return {};
}

Result<void> moveFileNoReplace(const QString& from, const QString& to)
{
    auto renamed = moveNoReplace(from, to);
    if (renamed || renamed.error().code != EXDEV)
        return renamed;
    if (auto copied = copyNew(from, to); !copied)
        return copied;
    if (auto removed = removeFile(from); !removed) {
        // The original could not go: the copy goes again, so the file is in one place only.
        ::unlink(QFile::encodeName(to).constData());
        return removed;
    }
    return {};
}

Result<void> writeNew(const QString& path, const QByteArray& bytes)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not write"), path));
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not write"), path));
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    // The close can report what the writes did not.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(native.constData());
        return std::unexpected(errorFor(err ? err : EIO, QStringLiteral("Could not write"), path));
    }
    return {};
}

Result<void> createExclusive(const QString& path)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not create"), path));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not create"), path));
    ::close(fd);
    return {};
}

Result<QString> createExclusiveUnique(const QString& folder, const QString& stem, const QString& extension)
{
    // Bounded so that a folder full of names (or a broken file system) cannot loop forever.
    constexpr int kMaxAttempts = 10000;
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString name = n == 1 ? stem + extension : QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(extension);
        const QString path = QDir(folder).filePath(name);
        auto made = createExclusive(path);
        if (made)
            return path;
        if (made.error().code != EEXIST)
            return std::unexpected(made.error());
    }
    return std::unexpected(
        errorFor(EEXIST, QStringLiteral("Could not create"), QDir(folder).filePath(stem + extension)));
}

Result<void> makeFolder(const QString& path)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not create the folder"), path));
    if (QFileInfo(path).isDir())
        return {};
    if (!QDir().mkpath(path)) {
        const int err = QFileInfo::exists(path) ? ENOTDIR : EACCES;
        return std::unexpected(errorFor(err, QStringLiteral("Could not create the folder"), path));
    }
    return {};
}

Result<void> removeFile(const QString& path)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(errorFor(code, QStringLiteral("Could not remove"), path));
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(errorFor(errno, QStringLiteral("Could not remove"), path));
    return {};
}

QString sidecarPath(const QString& moviePath, const QString& suffix)
{
    const QFileInfo info(moviePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = moviePath.contains(QLatin1Char('/')) ? info.path() + QLatin1Char('/') : QString();
    return folder + base + QLatin1Char('.') + suffix;
}

FailWrites::FailWrites(const QString& pathPrefix, int code)
{
    std::lock_guard lock(gInjectMutex);
    gInjected.emplace_back(QFileInfo(pathPrefix).absoluteFilePath(), code);
}

FailWrites::~FailWrites()
{
    std::lock_guard lock(gInjectMutex);
    if (!gInjected.empty())
        gInjected.pop_back();
}

} // namespace platform::files
