#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

// Multi-image HEIC files through libheif.
namespace platform::image
{

// Whether an HEVC encoder is present at run time (libheif's are plug-ins).
bool canWriteHeic();

// Writes `images` in order into one HEIC file at `path`, each with the lossy
// quality 0...1. The error is a short reason.
std::expected<void, QString> writeHeic(const QString& path, const QList<QImage>& images, double quality);
// The same file's bytes, for a caller that writes them itself.
std::expected<QByteArray, QString> encodeHeic(const QList<QImage>& images, double quality);

// The images of a HEIC file in order, each none when it cannot be decoded; none as
// a whole when the file cannot be opened or holds no image.
std::optional<QList<std::optional<QImage>>> readHeic(const QString& path);

} // namespace platform::image
