#include "app/RecordingWiring.h"

#include "app/AppQuit.h"
#include "app/WindowRouter.h"
#include "edit/EditPlan.h"
#include "edit/KivoEdits.h"
#include "edit/LookStore.h"
#include "library/KivoGraph.h"
#include "library/KivoSidecars.h"
#include "library/KivoStore.h"
#include "platform/tasks/FreedMemory.h"
#include "recording/HotkeyCenter.h"
#include "recording/RecordingController.h"
#include "render/StageCLI.h"
#include "render/StagingCompositor.h"

namespace RecordingWiring
{

void install(AppQuit* quit)
{
    RecordingController::Services services = RecordingController::services();
    services.stage = [](const RawKivo& kivo, const StageSpec& spec, const std::optional<QString>& wallpaperURL,
                         const std::function<void(double)>& progress) -> std::expected<QString, QString> {
        const std::optional<EditPlan> plan = EditPlan::decode(KivoEdits::editsURL(kivo.movieURL));
        auto result = StagingEngine::stage(kivo, spec, wallpaperURL, plan, progress);
        // The staging's frames and pictures are freed by now; what the allocator kept of
        // them (several hundred MB at 1080p) would stay with the editor and the library
        // for the rest of the launch.
        platform::tasks::giveBackFreedMemory();
        if (!result)
            return std::unexpected(StagingEngine::describe(result.error()));
        // The plan that was rendered is kept only where the kivo has no edits file:
        // an edited kivo's own file is never replaced. Where the editor has not opened
        // it yet, the file holds the look a new kivo wears. Failed writes leave the
        // staged movie as good as it is.
        const bool phone = kivo.track.subjectKind == QStringLiteral("device");
        (void)StageCLI::keepRenderedPlan(
            result->plan, kivo.movieURL, LookStore(LookStore::defaultURL()).lookForNewKivo(phone));
        (void)result->plan.writeRendered(kivo.movieURL);
        return result->stagedURL;
    };
    services.refreshLibraryEntry = [](const QString& id) { KivoStore::shared().invalidate(id); };
    services.recordKivo = [](const QString& name, double duration, const CaptureSubject& subject) {
        KivoGraph::shared().recordKivo(name, duration, subject);
    };
    services.voiceoverURLs
        = [](const QString& base, const QString& folder) { return KivoSidecars::voiceoverURLs(base, folder); };
    services.openRecordPanel = [] { WindowRouter::shared().presenter(WindowRouter::Destination::recordPanel()); };
    services.enableMarkHotkey = [](bool on) { HotkeyCenter::shared().enableMarkHotkey(on); };
    if (quit)
        services.requestQuit = [quit] { quit->request(); };
    RecordingController::setServices(std::move(services));
}

} // namespace RecordingWiring
