// The live bar's state for every phase of the live session, the sentence of what is
// sent, the on-air clock and the bold camera name, as tables.

#include "ui/live/LiveBarState.h"

#include <gtest/gtest.h>

using Surfaces::LiveBarState;

namespace
{

const QString pick = QStringLiteral("In Meet, Teams or Jitsi, pick Kivo Camera as the camera.");
const QString allOn
    = QStringLiteral("Your screen, staged with your look: backdrop, cursor, zooms on clicks, your face.");
const QString slower = QStringLiteral(
    "The GPU is behind, so the stream stepped to 30fps. It steps back up on its own once things calm down.");
const QString problem = QStringLiteral("Kivo Camera stopped taking frames. Quit the apps using the camera.");

LiveBarState::Session session(LivePhase phase)
{
    LiveBarState::Session made;
    made.phase = std::move(phase);
    return made;
}

} // namespace

TEST(LiveBarState, EveryPhase)
{
    struct Row {
        const char* name;
        LiveBarState::Session session;
        LiveBarState expected;
    };
    auto preparingWithStep = session(LivePhase::preparing());
    preparingWithStep.step = QStringLiteral("Opening your screen");
    // A quality note never shows while preparing.
    auto preparingWithNote = session(LivePhase::preparing());
    preparingWithNote.qualityNote = slower;
    auto onAir = session(LivePhase::onAir());
    onAir.sendingToKivoCamera = true;
    auto onAirSlower = onAir;
    onAirSlower.qualityNote = slower;
    auto onAirBareLook = onAir;
    onAirBareLook.bubbleOn = false;
    onAirBareLook.zoomOnClicks = false;
    const QString bare = QStringLiteral("Your screen, staged with your look: backdrop, cursor.");

    const std::vector<Row> rows {
        { "off", session(LivePhase::off()), { "Not live", false, {}, {}, {}, false, "Close", false } },
        { "preparing", session(LivePhase::preparing()),
            { "Getting ready to go live", false, allOn, pick, {}, true, "Stop", false } },
        { "preparing with a step", preparingWithStep,
            { "Opening your screen", false, allOn, pick, {}, true, "Stop", false } },
        { "preparing with a note", preparingWithNote,
            { "Getting ready to go live", false, allOn, pick, {}, true, "Stop", false } },
        { "on air", onAir, { "Live", true, allOn, pick, {}, true, "Stop", true } },
        { "on air, slower", onAirSlower, { "Live", true, allOn, slower, {}, true, "Stop", true } },
        { "on air, bare look", onAirBareLook, { "Live", true, bare, pick, {}, true, "Stop", true } },
        { "trouble", session(LivePhase::trouble(QStringLiteral("The screen stream stopped."))),
            { "Not live", false, {}, {}, QStringLiteral("The screen stream stopped."), false, "Close", false } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(LiveBarState::make(row.session), row.expected) << row.name;
    EXPECT_EQ(LiveBarState::stopHelp, "Stop live: Kivo Camera shows nothing until you go live again.");
}

// The bar says "to Kivo Camera" only while Kivo Camera takes the frames, and shows the
// camera's own sentence while it fails or limps, before any other line on the camera.
TEST(LiveBarState, KivoCameraIsNamedOnlyWhileItTakesTheFrames)
{
    struct Row {
        const char* name;
        LivePhase phase;
        bool sending;
        std::optional<QString> problem;
        std::optional<QString> note;
        bool toKivoCamera;
        QString how;
    };
    const std::vector<Row> rows {
        { "on air, sending", LivePhase::onAir(), true, {}, {}, true, pick },
        { "on air through the monitor only", LivePhase::onAir(), false, {}, {}, false, pick },
        { "on air, camera failing", LivePhase::onAir(), false, problem, {}, false, problem },
        { "on air, camera limping", LivePhase::onAir(), true, problem, slower, true, problem },
        { "preparing, camera failing", LivePhase::preparing(), false, problem, {}, false, problem },
    };
    for (const Row& row : rows) {
        auto input = session(row.phase);
        input.sendingToKivoCamera = row.sending;
        input.kivoCameraProblem = row.problem;
        input.qualityNote = row.note;
        const LiveBarState state = LiveBarState::make(input);
        EXPECT_EQ(state.toKivoCamera, row.toKivoCamera) << row.name;
        EXPECT_EQ(state.how, row.how) << row.name;
    }
}

TEST(LiveBarState, WhatIsSent)
{
    struct Row {
        bool bubble;
        bool zoom;
        QString sentence;
    };
    const std::vector<Row> rows {
        { false, false, "Your screen, staged with your look: backdrop, cursor." },
        { true, false, "Your screen, staged with your look: backdrop, cursor, your face." },
        { false, true, "Your screen, staged with your look: backdrop, cursor, zooms on clicks." },
        { true, true, allOn },
    };
    for (const Row& row : rows)
        EXPECT_EQ(LiveBarState::whatIsSent(row.bubble, row.zoom), row.sentence) << row.bubble << row.zoom;
}

TEST(LiveBarState, TheOnAirClock)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    struct Row {
        qint64 afterMs;
        const char* text;
    };
    const std::vector<Row> rows {
        { 0, "0:00" }, { 999, "0:00" }, { 1000, "0:01" }, { 59'000, "0:59" }, { 60'000, "1:00" }, { 65'400, "1:05" },
        { 3'599'000, "59:59" }, { 3'600'000, "1:00:00" }, { 36'061'000, "10:01:01" },
        { -5'000, "0:00" }, // a start in the future counts as no time at all
    };
    for (const Row& row : rows)
        EXPECT_EQ(LiveBarState::clock(start, start.addMSecs(row.afterMs)), QString::fromUtf8(row.text)) << row.afterMs;
    EXPECT_EQ(LiveBarState::clock(std::nullopt, start), std::nullopt) << "no start, no clock";
}

TEST(LiveBarState, TheFirstKivoCameraIsBoldAndEverythingElseIsText)
{
    struct Row {
        QString how;
        QString markup;
    };
    const std::vector<Row> rows {
        { pick, "In Meet, Teams or Jitsi, pick <b>Kivo Camera</b> as the camera." },
        { slower, slower },
        { "kivo camera & Kivo Camera <i>x</i> Kivo Camera",
            "kivo camera &amp; <b>Kivo Camera</b> &lt;i&gt;x&lt;/i&gt; Kivo Camera" },
        { "", "" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(LiveBarState::howMarkup(row.how), row.markup) << row.how.toStdString();
}
