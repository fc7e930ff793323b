#include "library/folders/KivosFolderLegacy.h"

#include "platform/files/FolderCare.h"

#include <QDir>
#include <QFileInfo>

namespace
{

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
    const auto facts = platform::files::entryFacts(legacy);
    if (facts && facts->type == platform::files::EntryFacts::Type::link)
        return resolved(legacy) != resolved(root.movies + QStringLiteral("/Kivo"));
    return true;
}

QString libraryFolder(StorageRoot root)
{
    root.kivosFolderName = legacyIsTheLibrary(root) ? QStringLiteral("Kivos") : QStringLiteral("Kivo");
    return root.kivosFolder();
}

} // namespace KivosFolderMove
