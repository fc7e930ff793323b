#include "app/surfaces/MenuBarItemController.h"
#include "recording/FailureAdvice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Surfaces::MenuBarItemClick;
using Surfaces::MenuBarItemController;
using Surfaces::MenuBarItemState;
using Phase = RecordingController::Phase;
using Recorder = MenuBarItemController::Recorder;

namespace
{
Recorder recorder(Phase phase, bool paused = false, std::optional<int> countdown = std::nullopt,
    bool awaiting = false, double elapsed = 0, double progress = 0)
{
    Recorder r;
    r.phase = phase;
    r.isPaused = paused;
    r.countdown = countdown;
    r.awaitingPermission = awaiting;
    r.elapsed = elapsed;
    r.stagingProgress = progress;
    return r;
}
} // namespace

TEST(MenuBarItemTables, TheStateFollowsTheRecorderAndTheLiveSession)
{
    const KivoFailure missing = KivoFailure::screenPermissionMissing();
    struct Row {
        const char* what;
        Recorder recorder;
        LivePhase live;
        bool screenGranted;
        MenuBarItemState expected;
    };
    const Row rows[] = {
        { "counting down", recorder(Phase::starting(), false, 3), LivePhase::off(), true, MenuBarItemState::countdownState(3) },
        { "a countdown of 0 is still one", recorder(Phase::starting(), false, 0), LivePhase::off(), true,
            MenuBarItemState::countdownState(0) },
        { "starting, never shown as asking", recorder(Phase::starting(), false, std::nullopt, true), LivePhase::off(),
            true,
            MenuBarItemState::startingState() },
        { "starting", recorder(Phase::starting(), false, std::nullopt, false), LivePhase::onAir(), true,
            MenuBarItemState::startingState() },
        { "rolling", recorder(Phase::rolling(), false, std::nullopt, false, 12.4), LivePhase::off(), true,
            MenuBarItemState::recordingState(12.4) },
        { "paused", recorder(Phase::rolling(), true, std::nullopt, false, 12.4), LivePhase::off(), true,
            MenuBarItemState::pausedState(12.4) },
        { "staging", recorder(Phase::staging(), false, std::nullopt, false, 0, 0.42), LivePhase::off(), true,
            MenuBarItemState::finishingState(0.42) },
        { "failed, granted", recorder(Phase::failed(missing)), LivePhase::off(), true,
            MenuBarItemState::failedState(FailureAdvice::advice(missing, true).headline) },
        { "failed, not granted", recorder(Phase::failed(missing)), LivePhase::off(), false,
            MenuBarItemState::failedState(FailureAdvice::advice(missing, false).headline) },
        { "idle", recorder(Phase::idle()), LivePhase::off(), true, MenuBarItemState::idleState() },
        { "idle, live preparing", recorder(Phase::idle()), LivePhase::preparing(), true, MenuBarItemState::liveState() },
        { "idle, on air", recorder(Phase::idle()), LivePhase::onAir(), true, MenuBarItemState::liveState() },
        { "idle, live in trouble", recorder(Phase::idle()), LivePhase::trouble(QStringLiteral("The camera stopped.")), true,
            MenuBarItemState::liveState() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MenuBarItemController::deriveState(row.recorder, row.live, row.screenGranted), row.expected);
    }
    // The two failure rows really differ: the preflight picks the headline.
    EXPECT_EQ(MenuBarItemController::deriveState(recorder(Phase::failed(missing)), LivePhase::off(), true).headline,
        QStringLiteral("Kivo has to relaunch to record your screen."));
}

TEST(MenuBarItemTables, AClickDoesWhatTheStateAsksAndSplitsTheRecordingAt24Points)
{
    struct Row {
        MenuBarItemState state;
        std::optional<double> x;
        MenuBarItemClick expected;
    };
    const Row rows[] = {
        { MenuBarItemState::countdownState(2), 5, MenuBarItemClick::cancel },
        { MenuBarItemState::startingState(), 30, MenuBarItemClick::cancel },
        { MenuBarItemState::recordingState(3), 0, MenuBarItemClick::pauseOrResume },
        { MenuBarItemState::recordingState(3), 23.9, MenuBarItemClick::pauseOrResume },
        { MenuBarItemState::recordingState(3), 24, MenuBarItemClick::stop },
        { MenuBarItemState::recordingState(3), std::nullopt, MenuBarItemClick::stop },
        { MenuBarItemState::pausedState(3), 10, MenuBarItemClick::pauseOrResume },
        { MenuBarItemState::pausedState(3), 60, MenuBarItemClick::stop },
        { MenuBarItemState::finishingState(0.5), 10, MenuBarItemClick::nothing },
        { MenuBarItemState::failedState(QStringLiteral("Your disk is full.")), 10, MenuBarItemClick::whatHappened },
        { MenuBarItemState::idleState(), 10, MenuBarItemClick::record },
        { MenuBarItemState::liveState(), std::nullopt, MenuBarItemClick::showLiveBar },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state.accessibilityLabel().toStdString());
        EXPECT_EQ(MenuBarItemController::clickFor(row.state, row.x), row.expected);
    }
}

TEST(MenuBarItemTables, AHiddenItemComesBackForAnythingButIdle)
{
    const MenuBarItemState busy[] = { MenuBarItemState::countdownState(3), MenuBarItemState::startingState(),
        MenuBarItemState::recordingState(1), MenuBarItemState::pausedState(1), MenuBarItemState::finishingState(0.1),
        MenuBarItemState::failedState(QStringLiteral("x.")), MenuBarItemState::liveState() };
    for (const MenuBarItemState& state : busy) {
        EXPECT_TRUE(MenuBarItemController::itemVisible(state, false));
        EXPECT_TRUE(MenuBarItemController::itemVisible(state, std::nullopt));
    }
    EXPECT_FALSE(MenuBarItemController::itemVisible(MenuBarItemState::idleState(), false));
    // A missing key, or one that is not a Boolean (read as none), shows the item.
    EXPECT_TRUE(MenuBarItemController::itemVisible(MenuBarItemState::idleState(), std::nullopt));
    EXPECT_TRUE(MenuBarItemController::itemVisible(MenuBarItemState::idleState(), true));
}

TEST(MenuBarItemTables, TheClockAndTheTextsOfEachState)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> clocks[] = { { 0, "0:00" }, { -0.0, "0:00" }, { 59.999, "0:59" },
        { 7, "0:07" }, { 299, "4:59" }, { 3725, "62:05" }, { 31'535'999.5, "525599:59" }, { -1, "--:--" },
        { nan, "--:--" }, { inf, "--:--" }, { 31'536'000, "--:--" } };
    for (const auto& [seconds, text] : clocks)
        EXPECT_EQ(Surfaces::menuBarClock(seconds), QString::fromUtf8(text)) << seconds;

    struct Row {
        MenuBarItemState state;
        std::optional<QString> text;
        QString label;
    };
    const Row rows[] = {
        { MenuBarItemState::countdownState(0), QStringLiteral("0"),
            QStringLiteral("Recording starts in 0. Click to cancel.") },
        { MenuBarItemState::startingState(), QStringLiteral("Starting"),
            QStringLiteral("Kivo is starting the recording. Click to cancel.") },
        { MenuBarItemState::recordingState(12.4), QStringLiteral("0:12"),
            QStringLiteral("Recording, 0:12. Click to stop. The pause item is in the menu.") },
        { MenuBarItemState::pausedState(12.4), QStringLiteral("0:12"),
            QStringLiteral("Paused at 0:12. Click to stop. Resume in the menu carries on.") },
        { MenuBarItemState::finishingState(-0.2), QStringLiteral("Getting it ready 0%"),
            QStringLiteral("Getting your kivo ready, -20 percent.") },
        { MenuBarItemState::finishingState(0.999), QStringLiteral("Getting it ready 99%"),
            QStringLiteral("Getting your kivo ready, 99 percent.") },
        { MenuBarItemState::finishingState(1.5), QStringLiteral("Getting it ready 100%"),
            QStringLiteral("Getting your kivo ready, 150 percent.") },
        { MenuBarItemState::finishingState(nan), QStringLiteral("Getting it ready 0%"),
            QStringLiteral("Getting your kivo ready, 0 percent.") },
        { MenuBarItemState::failedState(QStringLiteral("Kivo has to relaunch to use Screen Recording.")),
            std::nullopt,
            QStringLiteral("Kivo has to relaunch to use Screen Recording. Click for what happened and the fix.") },
        { MenuBarItemState::idleState(), std::nullopt, QStringLiteral("Kivo. Click to record.") },
        { MenuBarItemState::liveState(), std::nullopt, QStringLiteral("Kivo is live. Click to see the live bar.") },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.state.text(), row.text) << row.label.toStdString();
        EXPECT_EQ(row.state.accessibilityLabel(), row.label);
    }
    EXPECT_FALSE(MenuBarItemState::recordingState(12.4) == MenuBarItemState::pausedState(12.4));
    EXPECT_FALSE(MenuBarItemState::recordingState(12.4) == MenuBarItemState::recordingState(12.5));
}
