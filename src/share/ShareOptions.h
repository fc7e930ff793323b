#pragma once

#include "share/ShareModel.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

// The app-wide texts for durations and file sizes, and the note on an enlarged share.
// None of them depends on the user's locale.
namespace ShareOptions
{

// Megabytes of 1,000,000 bytes: "999 KB", "1.0 MB", "74 MB".
QString formatBytes(int64_t bytes);
// "0:07", "59:59", "1:00:00"; anything not finite or not above 0 is "0:00".
QString clock(double seconds);
// The sentence for a movie shared larger than it was recorded; none otherwise.
std::optional<QString> enlargementNote(ShareKind kind, ShareQuality quality, std::optional<QSizeF> recorded);

} // namespace ShareOptions
