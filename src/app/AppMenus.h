#pragma once

#include "ui/windows/AppMenuModel.h"

class AppQuit;

// The app's own menus: the app menu (updates, What's New, Settings, Quit) and Edit (Undo
// and Redo, for the editor). Ctrl takes the place of the other platform's Command key.
namespace AppMenus
{

// `quit`: what the app menu's Quit runs; null leaves the item out.
std::vector<Surfaces::AppMenu> build(AppQuit* quit);

// "Install Kivo 4.2…" for version 4.2.
QString installTitle(const QString& version);

} // namespace AppMenus
