#include "platform/paths/Bookmark.h"

#include "platform/text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform::paths
{

namespace
{

// A bookmark is a few hundred bytes; anything much larger is not one.
constexpr qsizetype kMaxBookmarkBytes = 64 * 1024;

files::FileError failure(int code, const QString& sentence)
{
    return files::FileError { code, sentence };
}

bool identity(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

} // namespace

files::Result<QByteArray> makeBookmark(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    dev_t device = 0;
    ino_t inode = 0;
    if (!identity(absolute, &device, &inode))
        return std::unexpected(
            failure(errno, QStringLiteral("%1: %2.").arg(absolute, SystemError::text(errno))));
    const QJsonObject object { { QStringLiteral("path"), absolute },
        { QStringLiteral("device"), QString::number(quint64(device)) },
        { QStringLiteral("inode"), QString::number(quint64(inode)) } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

files::Result<BookmarkResolution> resolveBookmark(const QByteArray& data)
{
    const files::FileError notABookmark = failure(EINVAL, QStringLiteral("The remembered location could not be read."));
    if (data.size() > kMaxBookmarkBytes)
        return std::unexpected(notABookmark);
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const QString path = object.value(QStringLiteral("path")).toString();
    bool deviceOk = false, inodeOk = false;
    const quint64 device = object.value(QStringLiteral("device")).toString().toULongLong(&deviceOk);
    const quint64 inode = object.value(QStringLiteral("inode")).toString().toULongLong(&inodeOk);
    if (path.isEmpty() || !deviceOk || !inodeOk)
        return std::unexpected(notABookmark);

    dev_t d = 0;
    ino_t i = 0;
    if (identity(path, &d, &i) && quint64(d) == device && quint64(i) == inode)
        return BookmarkResolution { path, false };
    // Renamed within its folder: the same item under another name.
    const QDir parent = QFileInfo(path).dir();
    for (const QString& name :
        parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString candidate = parent.filePath(name);
        if (identity(candidate, &d, &i) && quint64(d) == device && quint64(i) == inode)
            return BookmarkResolution { candidate, true };
    }
    if (QFileInfo::exists(path))
        return std::unexpected(failure(ESTALE, QStringLiteral("%1 is no longer the item that was chosen.").arg(path)));
    return std::unexpected(failure(ENOENT, QStringLiteral("%1 could not be found.").arg(path)));
}

} // namespace platform::paths
