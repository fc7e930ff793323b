#include "app/WindowRouter.h"

#include "app/RecordingWiring.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"

#include <gtest/gtest.h>

using Kind = WindowRouter::Destination::Kind;

TEST(WindowRouter, AReplacedPresenterSeesEveryRequestAndTheBuiltInOneOnlyNotesThem)
{
    WindowRouter& router = WindowRouter::shared();
    {
        // The built-in table has no share sheet to open yet.
        platform::log::Capture log;
        router.presenter(WindowRouter::Destination::share(nullptr));
        EXPECT_EQ(log.lines(), QStringList { "Kivo: no window for share yet." });
    }

    const auto builtIn = router.presenter;
    std::vector<WindowRouter::Destination> seen;
    router.presenter = [&](const WindowRouter::Destination& destination) { seen.push_back(destination); };
    Surfaces::StagedMoment::Request request;
    request.source = Surfaces::StagedMoment::Source::area;
    request.sourceRect = QRectF(10, 20, 300, 200);
    router.presenter(WindowRouter::Destination::recordPanel());
    router.presenter(WindowRouter::Destination::recordPanel(QStringLiteral("Press ⌘⇧2 to record")));
    router.presenter(WindowRouter::Destination::stagedMoment(request));
    router.presenter(WindowRouter::Destination::whatsNew(true));
    router.presenter(WindowRouter::Destination::home());
    router.presenter = builtIn;

    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind(), Kind::recordPanel);
    EXPECT_EQ(seen[0].recordPanelPayload()->tip, std::nullopt);
    EXPECT_EQ(seen[1].recordPanelPayload()->tip, QStringLiteral("Press ⌘⇧2 to record"));
    ASSERT_EQ(seen[2].kind(), Kind::stagedMoment);
    EXPECT_EQ(seen[2].stagedMomentRequest()->sourceRect, QRectF(10, 20, 300, 200));
    EXPECT_EQ(seen[2].recordPanelPayload(), nullptr);
    EXPECT_TRUE(seen[3].whatsNewPayload()->justUpdated);
    EXPECT_EQ(seen[3].whatsNewPayload()->highlighting, nullptr);
    EXPECT_EQ(seen[4].kind(), Kind::home);
    EXPECT_EQ(seen[4].stagedMomentRequest(), nullptr);
    EXPECT_EQ(seen[4].shareTarget(), nullptr);
}

TEST(WindowRouter, TheRecordingControllerOpensTheRecordPanelWithoutATip)
{
    RecordingWiring::install(nullptr);
    std::vector<WindowRouter::Destination> seen;
    const auto builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter
        = [&](const WindowRouter::Destination& destination) { seen.push_back(destination); };
    RecordingController::services().openRecordPanel();
    WindowRouter::shared().presenter = builtIn;
    RecordingController::setServices({});

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind(), Kind::recordPanel);
    EXPECT_EQ(seen[0].recordPanelPayload()->tip, std::nullopt);
}
