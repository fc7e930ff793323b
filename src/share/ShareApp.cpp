// The share engine and the share sheet wired to the application: the recording
// controller's raw originals, the library, the clipboard, the file manager, the
// desktop picture and the remembered share folder.

#include "share/ShareEngine.h"
#include "share/ShareSheetModel.h"

#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "library/ScopedPathMemory.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/PartialFiles.h"
#include "platform/workspace/Workspace.h"
#include "recording/RecordingController.h"
#include "render/StagingEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

ScopedPathMemory& shareFolderMemory()
{
    static ScopedPathMemory memory(ScopedPathMemory::Mode::pathOnly, platform::Defaults::standard());
    return memory;
}

} // namespace

QString ShareEngine::savedFolder(ScopedPathMemory& memory)
{
    const ScopedPathMemory::Recall recall = memory.recall(destinationKey, ScopedPathMemory::Kind::folder);
    if (recall.kind == ScopedPathMemory::Recall::Kind::at)
        return recall.url;
    return QDir(RecordingController::kivosFolder()).filePath(QStringLiteral("Exports"));
}

void ShareEngine::sweepLeftovers()
{
    platform::files::partials::sweepLeftovers(savedFolder(shareFolderMemory()));
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!caches.isEmpty())
        platform::files::partials::sweepLeftovers(copiesFolder(caches, QDir::tempPath()));
}

ShareEngine::Environment ShareEngine::Environment::app()
{
    Environment env;
    env.keepOriginal = [] { return RecordingController::shared().keepRawOriginals(); };
    env.removeOriginal = [](const QString& movieURL) {
        RecordingController::deleteRawOriginal(movieURL);
        KivoStore::shared().invalidate(QFileInfo(movieURL).completeBaseName());
    };
    env.copyToClipboard = [](const QString& url) { platform::workspace::copyFileToClipboard(url); };
    env.wallpaperURL = [] { return StagingEngine::currentWallpaperURL(); };
    env.copiesFolder = [] { return defaultCopiesFolder(); };
    env.didShare = [](const QString& url, const QString& format, const QString& kivoName) {
        const QFileInfo file(url);
        KivoGraph::shared().recordExport(file.fileName(), file.absolutePath(), format, kivoName);
    };
    return env;
}

namespace Surfaces
{

ShareSheetModel& ShareSheetModel::shared()
{
    // Lives for the whole run, like the app's other models.
    static ShareSheetModel* model = new ShareSheetModel(Environment::app());
    return *model;
}

ShareSheetModel::Environment ShareSheetModel::Environment::app()
{
    Environment env;
    env.engine = ShareEngine::Environment::app();
    env.reveal = [](const QString& url) { platform::workspace::revealInFileManager(url); };
    // The folder panel belongs to the sheet's window, which hands in its own
    // picker through setChooseFolder; until then a pick is a cancelled one.
    env.chooseFolder = [](const QString&) { return std::optional<QString>(); };
    env.savedFolder = [] { return ShareEngine::savedFolder(shareFolderMemory()); };
    env.rememberFolder = [](const QString& url) { shareFolderMemory().remember(url, ShareEngine::destinationKey); };
    env.folderLoss = []() -> std::optional<QString> {
        return shareFolderMemory().recall(ShareEngine::destinationKey, ScopedPathMemory::Kind::folder).sentence();
    };
    return env;
}

} // namespace Surfaces
