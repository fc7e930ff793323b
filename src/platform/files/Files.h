#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

namespace platform::files
{

// What went wrong with a file: the errno value and a sentence naming the file.
struct FileError {
    int code = 0;
    QString message;
};

template <class T> using Result = std::expected<T, FileError>;

// Sidecar JSON files are small; a larger one is damaged or hostile and is read
// as unreadable instead of being loaded whole.
inline constexpr qint64 kSidecarReadCapBytes = 16 * 1024 * 1024;

// The whole file. A missing file fails with ENOENT, a file over `maxBytes`
// with EFBIG; nothing is read then.
Result<QByteArray> readWhole(const QString& path, qint64 maxBytes = kSidecarReadCapBytes);

// Replaces `path` with `bytes` so that a reader sees the old or the new file,
// never a part: a temporary file in the same folder, fsync, rename over the
// target, fsync of the folder. On failure the old file is left as it was.
Result<void> writeAtomically(const QString& path, const QByteArray& bytes);

// As writeAtomically, but only where nothing is at `path` (EEXIST otherwise, and
// what is there is left as it was).
Result<void> writeAtomicallyNew(const QString& path, const QByteArray& bytes);

// Moves `from` to `to` only if nothing is at `to` (EEXIST otherwise).
Result<void> moveNoReplace(const QString& from, const QString& to);

// Copies the regular file `from` to a new file `to` (EEXIST when anything is
// there), with its permissions and modification time. Every write and the close
// are checked, the copy is synced and its size compared with what the source
// holds; on any failure the copy is removed. `from` is never changed.
Result<void> copyNew(const QString& from, const QString& to);

// Moves the regular file `from` to `to` only if nothing is at `to`. Across file
// systems the file is copied (copyNew) and `from` removed only once the copy is whole.
Result<void> moveFileNoReplace(const QString& from, const QString& to);

// Creates an empty file at `path`, failing with EEXIST when anything is there.
Result<void> createExclusive(const QString& path);

// Creates the file `path` (EEXIST when anything is there) holding `bytes`, synced.
// Every write is checked; on any failure the file is removed.
Result<void> writeNew(const QString& path, const QByteArray& bytes);

// Creates an empty file named `stem` + `extension` in `folder`; when that name
// is taken, " 2", " 3", ... are put before the extension. Returns the path made.
// `extension` includes its dot (".mov").
Result<QString> createExclusiveUnique(const QString& folder, const QString& stem, const QString& extension);

// Creates the folder and any missing parents.
Result<void> makeFolder(const QString& path);

// Removes a file (not a folder). A missing file is not an error.
Result<void> removeFile(const QString& path);

// The path of a file that belongs to `moviePath`: the movie's extension
// replaced by "." + `suffix` ("a/Kivo 1.mov", "cursor.json" -> "a/Kivo 1.cursor.json").
QString sidecarPath(const QString& moviePath, const QString& suffix);

// For tests: while alive, every write, move, creation and removal through this layer under
// `pathPrefix` fails with `code`. Tests run as root and so cannot make a refused
// write with permission bits alone.
class FailWrites
{
public:
    explicit FailWrites(const QString& pathPrefix, int code = 5 /* EIO */);
    ~FailWrites();
    FailWrites(const FailWrites&) = delete;
    FailWrites& operator=(const FailWrites&) = delete;
};

// The errno value a live FailWrites gives `path`, or 0; for writers outside this
// file that honour the same injection.
int injectedFailure(const QString& path);

} // namespace platform::files
