#include "platform/paths/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::paths
{

InstallLayout InstallLayout::current()
{
    return of(QCoreApplication::applicationFilePath(), QStringLiteral(KIVO_BUILT_PREFIX),
        QStringLiteral(KIVO_BUILT_BINDIR), QStringLiteral(KIVO_BUILT_DATADIR));
}

InstallLayout InstallLayout::of(const QString& runningBinary, const QString& builtPrefix, const QString& builtBinFolder,
    const QString& builtDataFolder)
{
    const InstallLayout built { QDir::cleanPath(builtBinFolder), QDir::cleanPath(builtDataFolder) };
    const QDir prefix(QDir::cleanPath(builtPrefix));
    const QString bin = prefix.relativeFilePath(built.binFolder);
    const QString data = prefix.relativeFilePath(built.dataFolder);
    // Folders the build put outside its prefix do not move with it.
    const auto inside = [](const QString& relative) {
        return !relative.isEmpty() && relative != QLatin1String(".") && !relative.startsWith(QLatin1String("../"))
            && relative != QLatin1String("..") && !QDir::isAbsolutePath(relative);
    };
    if (runningBinary.isEmpty() || !inside(bin) || !inside(data))
        return built;
    const QString folder = QDir::cleanPath(QFileInfo(runningBinary).absolutePath());
    const QString suffix = QLatin1Char('/') + bin;
    if (!folder.endsWith(suffix))
        return built;
    const QString root = folder.left(folder.size() - suffix.size());
    const InstallLayout found { folder, QDir::cleanPath((root.isEmpty() ? QStringLiteral("/") : root) + u'/' + data) };
    return QFileInfo(found.versionFile()).isFile() ? found : built;
}

} // namespace platform::paths
