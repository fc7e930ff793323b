// The app's own menus: the update item follows the checker's status, and the items that
// open windows ask the router for them.

#include "app/AppMenus.h"
#include "app/UpdateChecker.h"
#include "app/WindowRouter.h"

#include <gtest/gtest.h>

using Kind = WindowRouter::Destination::Kind;

namespace
{

const Surfaces::AppMenuItem* find(const std::vector<Surfaces::AppMenu>& menus, const QString& title)
{
    for (const auto& menu : menus)
        for (const auto& item : menu.items)
            if (item.title == title)
                return &item;
    return nullptr;
}

} // namespace

TEST(AppMenus, TheInstallItemIsThereOnlyWhileAnUpdateIsAvailableAboveCheckForUpdates)
{
    Surfaces::AppMenuModel model;
    UpdateChecker::shared().setStatus({ UpdateChecker::Status::Kind::available, QStringLiteral("4.2") });
    model.setMenus(AppMenus::build(nullptr));
    QStringList lines = model.probeLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Kivo ▸ Install Kivo 4.2…"));
    EXPECT_EQ(lines[1], QStringLiteral("Kivo ▸ Check for Updates…"));

    UpdateChecker::shared().setStatus({});
    lines = model.probeLines();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Install")));
    EXPECT_EQ(lines[0], QStringLiteral("Kivo ▸ Check for Updates…"));
    EXPECT_EQ(find(model.menus(), QStringLiteral("Quit Kivo")), nullptr) << "no quit to ask, no Quit item";
}

TEST(AppMenus, SettingsAndWhatsNewGoThroughTheRouterWithTheirShortcuts)
{
    const auto menus = AppMenus::build(nullptr);
    std::vector<WindowRouter::Destination> seen;
    const auto builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& d) { seen.push_back(d); };
    const auto* settings = find(menus, QStringLiteral("Settings…"));
    const auto* whatsNew = find(menus, QStringLiteral("What’s New in Kivo…"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(whatsNew, nullptr);
    settings->run();
    whatsNew->run();
    WindowRouter::shared().presenter = builtIn;

    EXPECT_EQ(settings->shortcut, QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind(), Kind::settings);
    EXPECT_EQ(seen[1].kind(), Kind::whatsNew);
    EXPECT_FALSE(seen[1].whatsNewPayload()->justUpdated);
    EXPECT_EQ(seen[1].whatsNewPayload()->highlighting, nullptr);
    EXPECT_EQ(find(menus, QStringLiteral("Undo"))->shortcut, QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(find(menus, QStringLiteral("Redo"))->shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
}
