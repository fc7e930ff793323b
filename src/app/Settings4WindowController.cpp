#include "app/Settings4WindowController.h"

namespace Surfaces
{

Settings4WindowController& Settings4WindowController::shared()
{
    static Settings4WindowController* controller = new Settings4WindowController;
    return *controller;
}

Settings4WindowController::Settings4WindowController()
    : TitledWindowController(Look { QStringLiteral("Settings"), QSize(520, 420), QSize(), false })
{
}

void Settings4WindowController::show(std::optional<QString> tab)
{
    if (tab)
        tab_ = *tab;
    present(true);
}

void Settings4WindowController::willShow()
{
    if (refresh)
        refresh();
}

} // namespace Surfaces
