#include "platform/update/PrefixInstaller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::update
{

std::optional<QString> versionAt(const QString& prefix)
{
    QFile file(QDir(prefix).filePath(kVersionFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(64)).trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return std::nullopt;
    return text;
}

namespace
{

bool move(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error
        = QStringLiteral("%1 could not be moved to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool exists(const QString& path)
{
    // A dangling link still counts: it is replaced like any file.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

} // namespace

std::optional<QString> swapIntoPrefix(const QString& staging, const QString& prefix, const QString& backup)
{
    const QDir from(staging);
    const QDir to(prefix);
    std::vector<QString> folders;
    std::vector<QString> files;
    QDirIterator it(
        staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = from.relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink())
            folders.push_back(relative);
        else
            files.push_back(relative);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    struct Done {
        QString relative;
        bool replaced = false;
    };
    std::vector<Done> done;
    std::vector<QString> madeFolders;
    QString error;
    const auto undo = [&] {
        for (auto step = done.rbegin(); step != done.rend(); ++step) {
            const QString target = to.filePath(step->relative);
            QString ignored;
            if (step->replaced)
                move(QDir(backup).filePath(step->relative), target, &ignored);
            else
                QFile::remove(target);
        }
        for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
            QDir().rmdir(to.filePath(*folder));
        return error;
    };

    for (const QString& folder : folders) {
        const QString target = to.filePath(folder);
        const QFileInfo info(target);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            error = QStringLiteral("%1 is in the way of a folder of the update").arg(target);
            return undo();
        }
        if (!info.exists()) {
            if (!QDir().mkdir(target)) {
                error = QStringLiteral("the folder %1 could not be made").arg(target);
                return undo();
            }
            madeFolders.push_back(folder);
        }
    }
    for (const QString& file : files) {
        const QString target = to.filePath(file);
        const QFileInfo info(target);
        if (info.isDir() && !info.isSymLink()) {
            error = QStringLiteral("the folder %1 is in the way of a file of the update").arg(target);
            return undo();
        }
        bool replaced = false;
        if (exists(target)) {
            const QString aside = QDir(backup).filePath(file);
            if (!QDir().mkpath(QFileInfo(aside).path())) {
                error = QStringLiteral("the folder for %1 could not be made").arg(aside);
                return undo();
            }
            if (!move(target, aside, &error))
                return undo();
            replaced = true;
        }
        if (!move(from.filePath(file), target, &error)) {
            if (replaced) {
                QString ignored;
                move(QDir(backup).filePath(file), target, &ignored);
            }
            return undo();
        }
        done.push_back({ file, replaced });
    }
    if (!backup.isEmpty() && QDir::isAbsolutePath(backup))
        QDir(backup).removeRecursively();
    return std::nullopt;
}

} // namespace platform::update
