#include "app/WindowRouter.h"

#include "app/FirstRunWindowController.h"
#include "app/Settings4WindowController.h"
#include "app/WhatsNewWindowController.h"
#include "app/surfaces/GoLiveFlow.h"
#include "app/surfaces/KivoCameraSetupWindowController.h"
#include "app/surfaces/LiveBarController.h"
#include "app/surfaces/RecordPanelWindowController.h"
#include "app/surfaces/StagedMomentWindowController.h"
#include "platform/log/Log.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/share/qml/ShareWindowController.h"

const char* WindowRouter::Destination::name(Kind kind)
{
    switch (kind) {
    case Kind::whatsNew:
        return "whatsNew";
    case Kind::recordPanel:
        return "recordPanel";
    case Kind::stagedMoment:
        return "stagedMoment";
    case Kind::share:
        return "share";
    case Kind::home:
        return "home";
    case Kind::settings:
        return "settings";
    case Kind::firstRun:
        return "firstRun";
    case Kind::goLive:
        return "goLive";
    case Kind::liveBar:
        return "liveBar";
    }
    return "unknown";
}

WindowRouter& WindowRouter::shared()
{
    static WindowRouter router;
    return router;
}

WindowRouter::WindowRouter()
    : presenter(&WindowRouter::present)
{
}

void WindowRouter::present(const Destination& destination)
{
    switch (destination.kind()) {
    case Destination::Kind::home:
        Surfaces::MainWindow4Controller::shared().show();
        return;
    case Destination::Kind::settings:
        Surfaces::Settings4WindowController::shared().show(std::nullopt);
        return;
    case Destination::Kind::firstRun:
        Surfaces::FirstRunWindowController::shared().show();
        return;
    case Destination::Kind::recordPanel:
        Surfaces::RecordPanelWindowController::shared().show(destination.recordPanelPayload()->tip);
        return;
    case Destination::Kind::share:
        if (const Surfaces::ShareTarget* target = destination.shareTarget()) {
            // Shared from the editor: the sheet stands over the main window.
            Surfaces::ShareWindowController::shared().show(
                *target, Surfaces::MainWindow4Controller::shared().surfaceWindow());
            return;
        }
        break;
    case Destination::Kind::whatsNew: {
        const auto* whatsNew = destination.whatsNewPayload();
        Surfaces::WhatsNewWindowController::shared().show(whatsNew->justUpdated,
            whatsNew->highlighting ? std::optional(*whatsNew->highlighting) : std::nullopt);
        return;
    }
    case Destination::Kind::goLive:
        Surfaces::GoLiveFlow::start([] { Surfaces::KivoCameraSetupWindowController::shared().show(); });
        return;
    case Destination::Kind::liveBar:
        Surfaces::LiveBarController::shared().focus();
        return;
    case Destination::Kind::stagedMoment:
        if (const auto* request = destination.stagedMomentRequest()) {
            Surfaces::StagedMomentWindowController::shared().show(*request);
            return;
        }
        break;
    }
    // These windows and flows come with their own areas; until then a request is only noted.
    platform::log::write(
        QStringLiteral("Kivo: no window for %1 yet.").arg(QLatin1String(Destination::name(destination.kind()))));
}
