#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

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

namespace
{

// Whether `trashed` lies in the files folder of a trash a file manager shows: the home
// trash under the data folder, or a disk's own (".Trash/<uid>" or ".Trash-<uid>" at its top).
bool inRealTrash(const QString& trashed)
{
    const QFileInfo item(trashed);
    if (!item.isAbsolute() || item.absoluteDir().dirName() != QStringLiteral("files"))
        return false;
    QDir trash = item.absoluteDir();
    if (!trash.cdUp() || !QFileInfo::exists(trash.filePath(QStringLiteral("info/%1.trashinfo").arg(item.fileName()))))
        return false;
    const QString uid = QString::number(::getuid());
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!home.isEmpty()
        && QFileInfo(QDir(home).filePath(QStringLiteral("Trash"))).canonicalFilePath()
            == QFileInfo(trash.path()).canonicalFilePath())
        return true;
    if (trash.dirName() == QStringLiteral(".Trash-") + uid)
        return true;
    QDir shared = trash;
    return trash.dirName() == uid && shared.cdUp() && shared.dirName() == QStringLiteral(".Trash");
}

} // namespace

files::Result<QString> moveToTrash(const QString& path)
{
    // Without a trash to use, Qt makes one in the working folder and calls that success.
    const QDir here = QDir::current();
    const bool hadFiles = here.exists(QStringLiteral("files"));
    const bool hadInfo = here.exists(QStringLiteral("info"));
    QString trashed;
    if (!QFile::moveToTrash(path, &trashed))
        return std::unexpected(files::FileError { EIO, QStringLiteral("Could not move %1 to the Trash.").arg(path) });
    if (inRealTrash(trashed))
        return QFileInfo(trashed).absoluteFilePath();
    const QFileInfo stray(trashed);
    const auto back = files::moveNoReplace(stray.absoluteFilePath(), path);
    QDir strayTrash = stray.absoluteDir();
    if (back && strayTrash.cdUp()) {
        QFile::remove(strayTrash.filePath(QStringLiteral("info/%1.trashinfo").arg(stray.fileName())));
        if (strayTrash == here) {
            if (!hadFiles)
                here.rmdir(QStringLiteral("files"));
            if (!hadInfo)
                here.rmdir(QStringLiteral("info"));
        }
    }
    if (!back)
        return std::unexpected(files::FileError { EIO,
            QStringLiteral("There is no Trash to move %1 to, and it could not be put back from %2.")
                .arg(path, stray.absoluteFilePath()) });
    return std::unexpected(files::FileError { ENOENT, QStringLiteral("There is no Trash to take %1.").arg(path) });
}

} // namespace platform::paths
