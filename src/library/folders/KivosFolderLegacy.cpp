#include "library/folders/KivosFolderLegacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace
{

bool isLink(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

namespace KivosFolderMove
{

bool legacyIsTheLibrary(const StorageRoot& root)
{
    const QString legacy = root.movies + QStringLiteral("/Kivos");
    if (!QFileInfo(legacy).isDir())
        return false;
    if (isLink(legacy))
        return resolved(legacy) != resolved(root.movies + QStringLiteral("/Kivo"));
    return true;
}

QString libraryFolder(StorageRoot root)
{
    root.kivosFolderName = legacyIsTheLibrary(root) ? QStringLiteral("Kivos") : QStringLiteral("Kivo");
    return root.kivosFolder();
}

} // namespace KivosFolderMove
