#pragma once

#include <QString>

#include <optional>

namespace platform::update
{

// Where an unpacked update says which version it holds, relative to its prefix.
inline const QString kVersionFile = QStringLiteral("share/kivo/version");

// The version an unpacked update (or an installed prefix) holds, read from its version
// file; none when the file is missing or unreadable.
std::optional<QString> versionAt(const QString& prefix);

// Moves every file and link of `staging` into the same place under `prefix`, each by a
// rename (staging sits next to the prefix, on the same disk), keeping what it replaces
// aside in `backup` until all are in. When one move fails, every earlier one is put
// back, so the prefix holds the old files again. Returns why it failed, or none.
std::optional<QString> swapIntoPrefix(const QString& staging, const QString& prefix, const QString& backup);

} // namespace platform::update
