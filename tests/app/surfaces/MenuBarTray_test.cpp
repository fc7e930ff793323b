// kivo-test-needs: display dbus statusnotifier
#include "app/surfaces/MenuBarItemController.h"
#include "platform/defaults/Defaults.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using Surfaces::MenuBarItemController;

namespace
{

// The items the tray host's stand-in holds.
QStringList registeredItems()
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

QStringList shownTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            titles << action->text();
    return titles;
}

} // namespace

TEST(MenuBarTray, TheItemRegistersWithTheTrayHostAndHidesOnlyWhileIdle)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the stand-in is a tray host";
    MenuBarItemController& item = MenuBarItemController::shared();
    int quits = 0;
    item.quit = [&] { ++quits; };
    item.start();
    item.start();
    ASSERT_NE(item.trayIcon(), nullptr);
    EXPECT_TRUE(waitUntil([] { return registeredItems().size() == 1; }, kEventCeiling))
        << registeredItems().join(u',').toStdString();

    EXPECT_EQ(item.trayIcon()->toolTip(), QStringLiteral("Kivo. Click to record."));
    EXPECT_EQ(shownTitles(item.menu()), (QStringList { "Open Kivo", "Settings…", "Quit Kivo" }));
    for (QAction* action : item.menu()->actions())
        if (action->text() == QStringLiteral("Quit Kivo"))
            action->trigger();
    EXPECT_EQ(quits, 1) << "the menu's Quit goes through the app's quit";

    // A person who hid the item does not see it while idle.
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(QStringLiteral("kivo4.showMenuBarItem"), false);
    EXPECT_TRUE(waitUntil([&] { return !item.trayIcon()->isVisible(); }));
    EXPECT_TRUE(waitUntil([] { return registeredItems().isEmpty(); }, kEventCeiling));
    defaults.set(QStringLiteral("kivo4.showMenuBarItem"), true);
    EXPECT_TRUE(waitUntil([&] { return item.trayIcon()->isVisible(); }));
    EXPECT_TRUE(waitUntil([] { return registeredItems().size() == 1; }, kEventCeiling));
}

TEST(MenuBarTray, TheGlyphShowsTheStateAndIsNeverEmpty)
{
    using State = Surfaces::MenuBarItemState;
    const State states[] = { State::countdownState(3), State::startingState(), State::recordingState(4),
        State::pausedState(4), State::finishingState(0.5), State::failedState(QStringLiteral("x.")), State::idleState(),
        State::liveState() };
    QList<QImage> seen;
    for (const State& state : states) {
        const QImage glyph = MenuBarItemController::glyph(state, false, 22);
        ASSERT_EQ(glyph.size(), QSize(22, 22));
        bool drawn = false;
        for (int y = 0; y < glyph.height() && !drawn; ++y)
            for (int x = 0; x < glyph.width() && !drawn; ++x)
                drawn = qAlpha(glyph.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << state.accessibilityLabel().toStdString();
        EXPECT_FALSE(seen.contains(glyph)) << "each state looks its own: " << state.accessibilityLabel().toStdString();
        seen << glyph;
    }
    EXPECT_NE(MenuBarItemController::glyph(State::idleState(), true, 22),
        MenuBarItemController::glyph(State::idleState(), false, 22))
        << "an open record panel lights the idle item";
}

// The tray needs the widgets' application object.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
