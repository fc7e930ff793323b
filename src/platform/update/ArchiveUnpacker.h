#pragma once

#include <QString>

#include <optional>

namespace platform::update
{

// The most entries and unpacked bytes one update archive may hold.
constexpr int kMaxArchiveEntries = 20000;
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;

// Unpacks the archive at `archive` (tar, compressed or not, or zip) into the existing
// empty folder `staging`. Only plain files, folders and links that stay inside
// `staging` are taken: an entry with an absolute path, a ".." step, a link that leads
// out, a hard link or a device is refused, and so is the whole archive. Returns why it
// failed, or none; what was unpacked before a failure stays for the caller to remove.
std::optional<QString> unpackArchive(const QString& archive, const QString& staging);

// Whether the relative `path` stays inside its root when followed lexically: not
// absolute, no step above the root.
bool staysInside(const QString& path);

} // namespace platform::update
