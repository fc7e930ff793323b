#pragma once

#include "ui/live/KivoCameraSetupModel.h"
#include "ui/windows/TitledWindowController.h"

#include <functional>
#include <memory>

class CameraExtensionInstaller;

namespace Surfaces
{

// The "Set up Kivo Camera" window: the camera setup panel over one model, centred, kept
// for the life of the app and shown again on later requests. Main thread only.
class KivoCameraSetupWindowController : public TitledWindowController
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 480, 300 };

    // The controller of the running Kivo, over its installer.
    static KivoCameraSetupWindowController& shared();
    // `isBundled` answers whether this Kivo carries the camera program.
    KivoCameraSetupWindowController(CameraExtensionInstaller& installer, std::function<bool()> isBundled);
    ~KivoCameraSetupWindowController() override;

    KivoCameraSetupModel& model() { return *model_; }

    // Shows the window and asks the installer where Kivo Camera stands.
    void show();

private:
    QQuickWindow* make() override;

    CameraExtensionInstaller& installer_;
    std::function<bool()> isBundled_;
    std::unique_ptr<KivoCameraSetupModel> model_;
};

} // namespace Surfaces
