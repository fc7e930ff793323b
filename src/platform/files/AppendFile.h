#pragma once

#include "platform/files/Files.h"

#include <QString>

#include <memory>

namespace platform::files
{

// A file written front to back that stays whole after every call: a write that
// fails part way is cut back to where it began, so a reader never meets half a
// record. Honours FailWrites. Not thread-safe; one writer at a time.
class AppendFile
{
public:
    // Creates the file exclusively (EEXIST when anything is at `path`).
    static Result<std::unique_ptr<AppendFile>> create(const QString& path);

    ~AppendFile(); // closes
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    const QString& path() const { return path_; }
    // Bytes in the file.
    qint64 size() const { return size_; }

    // Adds `bytes` at the end.
    Result<void> append(const char* data, qint64 bytes);
    // Replaces bytes already written, at `offset` (a header field that is known
    // only at the end). Fails with EINVAL past the end.
    Result<void> overwrite(qint64 offset, const char* data, qint64 bytes);
    // Flushes to disk and closes; later calls fail with EBADF.
    Result<void> close();

private:
    AppendFile(const QString& path, int fd);
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

} // namespace platform::files
