// The app's one first-run model opens the record panel, with its tip, when finished.

#include "app/WindowRouter.h"
#include "ui/firstrun/FirstRunModel.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FirstRunShared, FinishingOpensTheRecordPanelWithItsTip)
{
    WindowRouter& router = WindowRouter::shared();
    const auto builtIn = router.presenter;
    std::vector<WindowRouter::Destination> seen;
    router.presenter = [&](const WindowRouter::Destination& destination) { seen.push_back(destination); };

    Surfaces::FirstRunModel& model = Surfaces::FirstRunModel::shared();
    EXPECT_EQ(&model, &Surfaces::FirstRunModel::shared());
    EXPECT_FALSE(model.kivosFolder.isEmpty());
    model.onFinish();
    router.presenter = builtIn;

    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].kind(), WindowRouter::Destination::Kind::recordPanel);
    EXPECT_EQ(seen[0].recordPanelPayload()->tip,
        QStringLiteral("Press Record. Do anything. Then press Stop in the tray."));
}
