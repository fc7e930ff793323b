#include "app/AppMenus.h"

#include "app/AppQuit.h"
#include "app/UpdateChecker.h"
#include "app/WindowRouter.h"
#include "ui/main-window/MainWindow4Model.h"

namespace AppMenus
{

QString installTitle(const QString& version) { return QStringLiteral("Install Kivo ") + version + QStringLiteral("…"); }

std::vector<Surfaces::AppMenu> build(AppQuit* quit)
{
    using Surfaces::AppMenuItem;
    using Key = Surfaces::MainWindow4Model::Key;
    UpdateChecker& updater = UpdateChecker::shared();
    std::vector<Surfaces::AppMenu> menus;

    Surfaces::AppMenu app { QStringLiteral("Kivo"), {} };
    // The item's title follows the version, so it is one item per status change: the
    // model is rebuilt by whoever follows the checker.
    AppMenuItem install { installTitle(updater.status().version), {}, {}, [&updater] { updater.installUpdate(); },
        [&updater] { return updater.status().kind == UpdateChecker::Status::Kind::available; } };
    app.items.push_back(std::move(install));
    app.items.push_back({ QStringLiteral("Check for Updates…"), {}, {}, [&updater] { updater.checkFromMenu(); } });
    app.items.push_back({ QStringLiteral("What’s New in Kivo…"), {}, {},
        [] { WindowRouter::shared().presenter(WindowRouter::Destination::whatsNew(false)); } });
    app.items.push_back(AppMenuItem::separatorItem());
    app.items.push_back({ QStringLiteral("Settings…"), QKeySequence(Qt::ControlModifier | Qt::Key_Comma), {},
        [] { WindowRouter::shared().presenter(WindowRouter::Destination::settings()); } });
    if (quit) {
        app.items.push_back(AppMenuItem::separatorItem());
        app.items.push_back(
            { QStringLiteral("Quit Kivo"), QKeySequence(Qt::ControlModifier | Qt::Key_Q), {}, [quit] { quit->request(); } });
    }
    menus.push_back(std::move(app));

    // Undo and Redo reach the editor through the main window's model; with only the
    // library showing nothing takes them and nothing happens.
    Surfaces::AppMenu edit { QStringLiteral("Edit"), {} };
    edit.items.push_back({ QStringLiteral("Undo"), QKeySequence(Qt::ControlModifier | Qt::Key_Z), {},
        [] { Surfaces::MainWindow4Model::shared().handle(Key::undo); } });
    edit.items.push_back({ QStringLiteral("Redo"), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z), {},
        [] { Surfaces::MainWindow4Model::shared().handle(Key::redo); } });
    menus.push_back(std::move(edit));
    return menus;
}

} // namespace AppMenus
