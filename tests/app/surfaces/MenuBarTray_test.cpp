// kivo-test-needs: display dbus statusnotifier
#include "app/surfaces/MenuBarItemController.h"
#include "platform/defaults/Defaults.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolTip>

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

// The tooltip's text as the tray host reads it over the bus: the item's ToolTip property,
// (icon name, icon pixmaps, title, text), whose title Kivo fills.
QString hostReadsToolTip(const QString& registered)
{
    const qsizetype slash = registered.indexOf(u'/');
    const QString service = slash < 0 ? registered : registered.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : registered.mid(slash);
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    // The item answers from this very process: the call waits with its events running.
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(get);
    waitUntil([&] { return pending.isFinished(); }, kEventCeiling);
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QStringLiteral("(no answer: %1)").arg(reply.errorMessage());
    const QDBusArgument tip = reply.arguments().front().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString icon;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    return title;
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
    EXPECT_EQ(hostReadsToolTip(registeredItems().value(0)), QStringLiteral("Kivo. Click to record."));
    // The host reads the clock of the moment, however often it changed.
    for (double elapsed : { 0.0, 3.4, 5.1 }) {
        const QString now = Surfaces::MenuBarItemState::recordingState(elapsed).accessibilityLabel();
        MenuBarItemController::setToolTip(*item.trayIcon(), now);
        EXPECT_EQ(hostReadsToolTip(registeredItems().value(0)), now);
    }
    MenuBarItemController::setToolTip(*item.trayIcon(), QStringLiteral("Kivo. Click to record."));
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

// A tray that shows the tooltip in a window of Kivo's own keeps it up as long as the
// pointer rests on the item: what it says follows the clock all that while.
TEST(MenuBarTray, ATooltipOnScreenFollowsTheClock)
{
    using State = Surfaces::MenuBarItemState;
    QSystemTrayIcon item;
    MenuBarItemController::setToolTip(item, State::recordingState(0).accessibilityLabel());
    QToolTip::showText(QPoint(200, 200), item.toolTip());
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, kEventCeiling));

    for (double elapsed : { 3.2, 5.0, 65.9 }) {
        const QString now = State::recordingState(elapsed).accessibilityLabel();
        MenuBarItemController::setToolTip(item, now);
        EXPECT_EQ(item.toolTip(), now);
        EXPECT_TRUE(QToolTip::isVisible()) << elapsed;
        EXPECT_EQ(QToolTip::text(), now) << elapsed;
    }

    // Another tooltip on the screen is none of the item's business.
    QToolTip::showText(QPoint(200, 200), QStringLiteral("A field's own tip"));
    MenuBarItemController::setToolTip(item, State::pausedState(70).accessibilityLabel());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("A field's own tip"));
    QToolTip::hideText();
}

// The tray needs the widgets' application object.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
