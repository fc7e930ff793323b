#pragma once

#include "platform/files/Files.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

// Putting a finished file over an existing one, and the names a render writes under.
namespace StagingEngine
{

// The old file could not be moved aside; nothing changed on disk.
struct PublishError {
    QString destination; // last path component
    QString reason;
    QString errorDescription() const;
};

// The new file could not be moved in and the old one could not be put back.
struct RestoreFailedError {
    QString destination; // last path component
    std::optional<QString> rescued; // last path component of the rescue name, when renamed to it
    QString reason;
    QString errorDescription() const;
};

// What publish fails with: one of its own errors, or the move's own error, unchanged,
// when the new file could not be moved in and the disk is as it was.
using PublishFailure = std::variant<PublishError, RestoreFailedError, platform::files::FileError>;
QString describe(const PublishFailure& failure);

// Renames one file. Every rename of publish goes through it; the default never
// replaces anything at its destination.
using Move = std::function<platform::files::Result<void>(const QString& from, const QString& to)>;

// `url` with one more extension: `tag`, "-" and 8 characters of a new UUID.
QString partialURL(const QString& url, const QString& tag);
// The name without its last extension, ".rescued-", 8 characters of a new UUID, and
// the extension again: "A.staged.mov" gives "A.staged.rescued-1A2B3C4D.mov".
QString rescueURL(const QString& url);

// Puts the file at `source` at `destination`. An old file there is moved aside under a
// "partial-replaced" name first and removed once the new one is in; when the new one
// cannot be moved in, the old one is put back, or renamed to a rescue name when that
// fails too. In every failure the file at `source` stays there and the caller owns it.
// Runs on the caller's thread.
std::expected<void, PublishFailure> publish(
    const QString& source, const QString& destination, const Move& move = platform::files::moveNoReplace);

} // namespace StagingEngine
