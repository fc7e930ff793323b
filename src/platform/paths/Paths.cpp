#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

namespace platform::paths
{

QString home()
{
    return QDir::homePath();
}

QString moviesFolder()
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return movies.isEmpty() ? QDir(home()).filePath(QStringLiteral("Videos")) : movies;
}

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString kivoSupportFolder()
{
    return QDir(applicationSupport()).filePath(QStringLiteral("Kivo"));
}

QString suiteFolder()
{
    return QDir(applicationSupport()).filePath(QStringLiteral("OstrelSuite"));
}

files::Result<QString> moveToTrash(const QString& path)
{
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed))
        return std::unexpected(files::FileError { EIO, QStringLiteral("Could not move %1 to the Trash.").arg(path) });
    return trashed;
}

} // namespace platform::paths
