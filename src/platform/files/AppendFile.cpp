#include "platform/files/AppendFile.h"

#include "platform/text/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::files
{

namespace
{

FileError failure(int code, const QString& path)
{
    return FileError { code, QStringLiteral("Could not write %1: %2.").arg(path, SystemError::text(code)) };
}

// 0 or the errno of the failed write.
int writeAllAt(int fd, const char* data, qint64 bytes, qint64 offset)
{
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(bytes), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        bytes -= n;
        offset += n;
    }
    return 0;
}

} // namespace

Result<std::unique_ptr<AppendFile>> AppendFile::create(const QString& path)
{
    if (const int code = injectedFailure(path))
        return std::unexpected(failure(code, path));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(failure(errno, path));
    return std::unique_ptr<AppendFile>(new AppendFile(path, fd));
}

AppendFile::AppendFile(const QString& path, int fd)
    : path_(path)
    , fd_(fd)
{
}

AppendFile::~AppendFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<void> AppendFile::append(const char* data, qint64 bytes)
{
    if (fd_ < 0)
        return std::unexpected(failure(EBADF, path_));
    if (bytes < 0)
        return std::unexpected(failure(EINVAL, path_));
    if (const int code = injectedFailure(path_))
        return std::unexpected(failure(code, path_));
    if (const int code = writeAllAt(fd_, data, bytes, size_)) {
        // Whatever part made it is cut off again, so the file ends on a whole write.
        if (::ftruncate(fd_, off_t(size_)) != 0) { }
        return std::unexpected(failure(code, path_));
    }
    size_ += bytes;
    return {};
}

Result<void> AppendFile::overwrite(qint64 offset, const char* data, qint64 bytes)
{
    if (fd_ < 0)
        return std::unexpected(failure(EBADF, path_));
    if (offset < 0 || bytes < 0 || offset + bytes > size_)
        return std::unexpected(failure(EINVAL, path_));
    if (const int code = injectedFailure(path_))
        return std::unexpected(failure(code, path_));
    if (const int code = writeAllAt(fd_, data, bytes, offset))
        return std::unexpected(failure(code, path_));
    return {};
}

Result<void> AppendFile::close()
{
    if (fd_ < 0)
        return std::unexpected(failure(EBADF, path_));
    const int synced = ::fsync(fd_) == 0 ? 0 : errno;
    const int closed = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (synced || closed)
        return std::unexpected(failure(synced ? synced : closed, path_));
    return {};
}

} // namespace platform::files
