#pragma once

#include "platform/files/Files.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Housekeeping in folders that others can write into too: entries are looked at and
// removed without following links, copies never land on an existing name, and a
// folder of our own is checked to be ours before anything goes into it.
namespace platform::files
{

// One entry as it is on disk, the entry itself and not what a link points at.
struct EntryFacts {
    enum class Type { regular = 1, folder, link, other };
    Type type = Type::other;
    std::optional<QDateTime> modified; // none when the entry's time cannot be read
};

// The facts of the entry at `path`, or none when nothing is there.
std::optional<EntryFacts> entryFacts(const QString& path);

// Every name in `folder`, hidden ones included, or none when it cannot be listed.
std::optional<QStringList> listNames(const QString& folder);

// Removes the entry at `path`: a link is removed itself, never what it points at; a
// folder is removed with what is inside it, each link inside removed as a link. A
// missing entry is not an error.
Result<void> removeNoFollow(const QString& path);

// Copies the file at `from` to a new file at `to`, failing with EEXIST when anything
// is there already; a copy that fails part way is removed.
Result<void> copyExclusive(const QString& from, const QString& to);

// A folder named `name` inside `parent` that only this user can use: owned by this
// user, mode 0700, not a link. An existing folder that is not so is left alone and a
// fresh one ("name-XXXXXX") is made beside it instead.
Result<QString> privateFolder(const QString& parent, const QString& name);

} // namespace platform::files
