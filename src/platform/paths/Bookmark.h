#pragma once

#include "platform/files/Files.h"

#include <QByteArray>
#include <QString>

namespace platform::paths
{

// A remembered file or folder: its path and its identity on disk (device and
// inode), so that a later look finds it again after a rename in its folder.
struct BookmarkResolution {
    QString path;
    bool isStale = false; // the item moved: make the bookmark again

    bool operator==(const BookmarkResolution&) const = default;
};

files::Result<QByteArray> makeBookmark(const QString& path);
// Fails when the data is no bookmark, or the item is gone or was replaced.
files::Result<BookmarkResolution> resolveBookmark(const QByteArray& data);

} // namespace platform::paths
