#include "app/WhatsNewWindowController.h"

#include "design/ThemeStore.h"
#include "ui/update/qml/UpdateViewModule.h"

#include <QQuickWindow>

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

QQuickWindow* WhatsNewWindowController::make()
{
    auto* window = new QQuickWindow;
    window->resize(look().size);
    ThemeStore& themes = ThemeStore::shared();
    model_.setTheme(Theme::preset(themes.id()));
    connect(
        &themes, &ThemeStore::idChanged, &model_, [this, &themes] { model_.setTheme(Theme::preset(themes.id())); },
        Qt::UniqueConnection);
    themes.style(window);
    UpdateViewModule::create(engine(), UpdateViewModule::whatsNewUrl(), model_, *window);
    return window;
}

} // namespace Surfaces
