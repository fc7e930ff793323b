#include "app/WindowRouter.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"
#include "ui/firstrun/FirstRunModel.h"

namespace Surfaces
{

// Made here, where the router lives: a finished first run opens the record panel.
FirstRunModel& FirstRunModel::shared()
{
    static FirstRunModel* instance = [] {
        auto* model = new FirstRunModel(platform::Defaults::standard(), ScreenGrant::shared());
        model->setKivosFolder(RecordingController::kivosFolder());
        model->onFinish = [] {
            if (const auto& present = WindowRouter::shared().presenter)
                present(WindowRouter::Destination::recordPanel(FirstRunModel::kRecordPanelTip));
        };
        return model;
    }();
    return *instance;
}

} // namespace Surfaces
