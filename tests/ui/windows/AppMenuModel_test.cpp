// The app's menus as a model: the repair that adds Close Window and Enter Full Screen
// where they are missing, and the probe's lines.

#include "ui/windows/AppMenuModel.h"

#include <gtest/gtest.h>

using Surfaces::AppMenu;
using Surfaces::AppMenuItem;
using Surfaces::AppMenuModel;

namespace
{

AppMenuItem item(const QString& title, QKeySequence shortcut = {}, QString action = {})
{
    return { title, shortcut, action, [] { } };
}

// Each menu as "Title: item, item", separators as "-".
QStringList shape(const std::vector<AppMenu>& menus)
{
    QStringList lines;
    for (const AppMenu& menu : menus) {
        QStringList items;
        for (const AppMenuItem& entry : menu.items)
            items << (entry.separator ? QStringLiteral("-") : entry.title);
        lines << menu.title + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return lines;
}

const QKeySequence ctrlW(Qt::ControlModifier | Qt::Key_W);
const QKeySequence ctrlAltW(Qt::ControlModifier | Qt::AltModifier | Qt::Key_W);

} // namespace

TEST(AppMenuModel, CloseWindowIsAddedOnlyWhereNoItemClosesWithCtrlWAlone)
{
    struct Case {
        const char* name;
        std::vector<AppMenu> menus;
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "Ctrl+W under another menu already closes",
            { { "Kivo", { item("Settings…") } }, { "Edit", { item("Shut", ctrlW) } } },
            { "Kivo: Settings…", "Edit: Shut" } },
        { "Ctrl+Alt+W is not the close key",
            { { "Kivo", { item("Settings…") } }, { "File", { item("Shut all", ctrlAltW) } } },
            { "Kivo: Settings…", "File: Shut all, -, Close Window" } },
        { "a File menu ending in a separator gets no second one",
            { { "Kivo", {} }, { "File", { item("Open"), AppMenuItem::separatorItem() } } },
            { "Kivo: ", "File: Open, -, Close Window" } },
        { "an empty File menu gets the item alone", { { "Kivo", {} }, { "File", {} } },
            { "Kivo: ", "File: Close Window" } },
        { "without a File menu one comes second", { { "Kivo", { item("Settings…") } }, { "Edit", { item("Undo") } } },
            { "Kivo: Settings…", "File: Close Window", "Edit: Undo" } },
        { "with no menus at all the File menu is the first", {}, { "File: Close Window" } },
    };
    for (Case c : cases) {
        AppMenuModel::installCloseMenuItemIfMissing(c.menus, [] { });
        EXPECT_EQ(shape(c.menus), c.expected) << c.name;
    }
}

TEST(AppMenuModel, EnterFullScreenLandsInTheViewMenuOrANewOneJustBeforeWindow)
{
    struct Case {
        const char* name;
        std::vector<AppMenu> menus;
        QStringList expected;
    };
    const std::vector<Case> cases {
        { "an item that toggles full screen is there",
            { { "View", { item("Full", QKeySequence(Qt::Key_F), QStringLiteral("toggleFullScreen")) } } },
            { "View: Full" } },
        { "the View menu takes it after a separator", { { "Kivo", {} }, { "View", { item("Zoom") } } },
            { "Kivo: ", "View: Zoom, -, Enter Full Screen" } },
        { "a new View menu goes before Window", { { "Kivo", {} }, { "Edit", {} }, { "Window", { item("Minimize") } } },
            { "Kivo: ", "Edit: ", "View: Enter Full Screen", "Window: Minimize" } },
        { "without a Window menu it goes last", { { "Kivo", {} }, { "Edit", {} } },
            { "Kivo: ", "Edit: ", "View: Enter Full Screen" } },
    };
    for (Case c : cases) {
        AppMenuModel::installFullScreenMenuItemIfMissing(c.menus, [] { });
        EXPECT_EQ(shape(c.menus), c.expected) << c.name;
    }
    EXPECT_EQ(AppMenuModel::viewMenuIndex({ { "Kivo", {} }, { "Window", {} }, { "Help", {} } }), 1u);
    EXPECT_EQ(AppMenuModel::topLevelMenuIndex(QStringLiteral("Help"), { { "Kivo", {} } }), std::nullopt);
}

TEST(AppMenuModel, RepairIsIdempotentAndTheProbeListsWhatIsThereNow)
{
    AppMenuModel model;
    bool installable = false;
    AppMenuItem install = item("Install Kivo 4.2…");
    install.present = [&] { return installable; };
    model.setMenus({ { "Kivo", { install, item("Check for Updates…"), AppMenuItem::separatorItem(),
                                   item("Settings…", QKeySequence(Qt::ControlModifier | Qt::Key_Comma)) } },
        { "Edit", { item("Undo"), item("Redo") } } });
    int changes = 0;
    QObject::connect(&model, &AppMenuModel::changed, [&] { ++changes; });
    model.repair();
    model.repair();
    EXPECT_EQ(changes, 1) << "a second repair finds nothing missing";

    const QStringList without { "Kivo ▸ Check for Updates…", "Kivo ▸ Settings…", "File ▸ Close Window",
        "Edit ▸ Undo", "Edit ▸ Redo", "View ▸ Enter Full Screen" };
    EXPECT_EQ(model.probeLines(), without);
    installable = true;
    EXPECT_EQ(model.probeLines().first(), QStringLiteral("Kivo ▸ Install Kivo 4.2…"));
}
