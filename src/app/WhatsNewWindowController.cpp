#include "app/WhatsNewWindowController.h"

#include "ui/update/qml/UpdateViewModule.h"

namespace Surfaces
{

WhatsNewWindowController& WhatsNewWindowController::shared()
{
    static WhatsNewWindowController* controller = new WhatsNewWindowController;
    return *controller;
}

WhatsNewWindowController::WhatsNewWindowController()
    : TitledWindowController(Look { QStringLiteral("What's New in Kivo"), QSize(520, 620), QSize(480, 380), false })
{
    // Done closes the window the way its close button does.
    model_.close = [this] { close(); };
}

void WhatsNewWindowController::show(bool justUpdated, std::optional<ChangelogEntry> highlighting)
{
    model_.setJustUpdated(justUpdated);
    model_.setArrived(std::move(highlighting));
    present(true);
}

void WhatsNewWindowController::didClose()
{
    discardWindow();
}

QQuickWindow* WhatsNewWindowController::make()
{
    return UpdateViewModule::makeWindow(engine(), model_, look().size);
}

} // namespace Surfaces
