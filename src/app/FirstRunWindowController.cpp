#include "app/FirstRunWindowController.h"

#include "app/WindowRouter.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/firstrun/qml/FirstRunViewModule.h"
#include "ui/windows/AppMenuModel.h"

#include <QQuickWindow>

namespace Surfaces
{

FirstRunWindowController& FirstRunWindowController::shared()
{
    static FirstRunWindowController* controller = new FirstRunWindowController;
    return *controller;
}

FirstRunWindowController::FirstRunWindowController()
    : TitledWindowController(Look { QStringLiteral("Welcome to Kivo"), QSize(560, 560), QSize(), false })
{
}

void FirstRunWindowController::show() { present(true); }

void FirstRunWindowController::useSharedModel()
{
    FirstRunModel& shared = FirstRunModel::shared();
    shared.close = [this] { finish(); };
    shared.bringForward = [this] { bringForward(); };
    model = { [&shared] { shared.start(); }, [&shared] { shared.stopPolling(); }, [&shared] { shared.dismiss(); } };
    fillWindow = [&shared](QQuickWindow& window) { FirstRunViewModule::create(engine(), shared, window); };
}

QQuickWindow* FirstRunWindowController::make()
{
    if (!fillWindow)
        return TitledWindowController::make();
    auto* window = new QQuickWindow;
    window->resize(look().size);
    fillWindow(*window);
    // The app's keys (Quit above all) work while the first run has the keyboard, as they
    // do in the main window; the window shows no menus of its own.
    new AppMenuBar(window);
    return window;
}

void FirstRunWindowController::finish()
{
    finishing_ = true;
    close();
}

void FirstRunWindowController::bringForward()
{
    if (!isShown())
        return;
    surfaceWindow()->raise();
    surfaceWindow()->requestActivate();
}

void FirstRunWindowController::willShow()
{
    finishing_ = false;
    if (model.start)
        model.start();
}

void FirstRunWindowController::didClose()
{
    if (model.stopPolling)
        model.stopPolling();
    if (finishing_) {
        finishing_ = false;
        return;
    }
    if (model.dismiss)
        model.dismiss();
    WindowRouter::shared().presenter(WindowRouter::Destination::home());
}

} // namespace Surfaces
