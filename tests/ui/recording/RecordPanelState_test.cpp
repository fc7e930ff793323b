// The record panel's value layer: the hint line, what Record does and whether it can be
// pressed, for every source and every state of the screen grant.

#include "ui/firstrun/FirstRunModel.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/recording/RecordPanelState.h"

#include <gtest/gtest.h>

using namespace Surfaces;
using Fix = RecordHint::Fix;
using Stale = ScreenGrant::Stale;

namespace
{


RecordPanelState with(RecordSource source, std::function<void(RecordPanelState&)> fill = {})
{
    RecordPanelState state;
    state.source = source;
    if (fill)
        fill(state);
    return state;
}

const std::vector<WindowChoice> kWindows { { 11, "Inbox", "Mail" }, { 12, "notes.txt", "" } };

} // namespace

TEST(RecordPanelState, SourcesAreNamedByTheirRawValues)
{
    QStringList raw;
    for (RecordSource source : RecordSources::allCases())
        raw << RecordSources::rawValue(source);
    EXPECT_EQ(raw, QStringList({ "screen", "window", "area", "iphone" }));
    EXPECT_EQ(RecordSources::fromRawValue("area"), RecordSource::area);
    EXPECT_FALSE(RecordSources::fromRawValue("Screen").has_value());
    EXPECT_FALSE(RecordSources::fromRawValue("").has_value());
}

TEST(RecordPanelState, WindowLabels)
{
    EXPECT_EQ((WindowChoice { 1, "Inbox", "Mail" }).label(), "Inbox · Mail");
    EXPECT_EQ((WindowChoice { 1, "Mail", "Mail" }).label(), "Mail");
    EXPECT_EQ((WindowChoice { 1, "Mail", "" }).label(), "Mail");
}

// One row per line of the hint table, with the decision and the Record button beside it.
TEST(RecordPanelState, HintDecisionAndRecordButtonForEverySource)
{
    struct Row {
        const char* name;
        RecordPanelState state;
        RecordHint hint;
        RecordDecision decision;
        bool recordEnabled;
    };
    const auto noFix = std::nullopt;
    const RecordHint pickHint { "hand.point.up.left", "Pick a window to record it.", false, noFix };
    const RecordHint noWindowsHint { "hand.point.up.left",
        "No windows to record yet. Open the app you want, then pick its window here.", false, noFix };
    const RecordHint notGranted { "exclamationmark.triangle.fill",
        "Kivo can’t see your screen yet. Turn on the X server's MIT-SHM and Composite extensions.", true,
        Fix::openScreenSettings };
    const RecordHint notUsable { "arrow.clockwise",
        "Kivo can see your screen now, and only a fresh start uses it, so reopen Kivo to record.", true,
        Fix::reopen };
    const RecordHint stillRefused { "exclamationmark.triangle.fill",
        "Kivo still can’t see your screen: this X display lacks its MIT-SHM or Composite extension, and a relaunch "
        "does not add it. Turn both on in the X server's configuration, restart the desktop session, then open Kivo "
        "again.",
        true, Fix::openScreenSettings };
    const RecordHint noPhone { "cable.connector", "Plug in your capture device with a cable. It shows here by name.",
        false, noFix };
    const RecordHint phone { "iphone", "Pixel 8, connected by cable. Turn it on to start.", false, noFix };

    const std::vector<Row> rows {
        { "fresh state", RecordPanelState {},
            { "display", "The whole screen. Kivo leaves its own windows out.", false, noFix },
            { RecordDecision::StartScreen {} }, true },
        { "iphone named", with(RecordSource::iphone, [](auto& s) { s.iPhoneName = "Pixel 8"; }), phone,
            { RecordDecision::StartIPhone {} }, true },
        { "iphone named, screen denied",
            with(RecordSource::iphone,
                [](auto& s) {
                    s.iPhoneName = "Pixel 8";
                    s.screenGranted = false;
                }),
            phone, { RecordDecision::StartIPhone {} }, true },
        { "iphone missing", with(RecordSource::iphone), noPhone, { RecordDecision::Explain { noPhone } }, false },
        { "screen denied", with(RecordSource::screen, [](auto& s) { s.screenGranted = false; }), notGranted,
            { RecordDecision::Explain { notGranted } }, true },
        { "denied after asking and relaunching",
            with(RecordSource::screen,
                [](auto& s) {
                    s.screenGranted = false;
                    s.screenStale = Stale::manualSteps;
                }),
            stillRefused, { RecordDecision::Explain { stillRefused } }, true },
        { "granted, not usable, area set",
            with(RecordSource::area,
                [](auto& s) {
                    s.screenUsable = false;
                    s.area = QRectF(0, 0, 100, 100);
                }),
            notUsable, { RecordDecision::Explain { notUsable } }, true },
        { "granted, not usable, window picked",
            with(RecordSource::window,
                [&](auto& s) {
                    s.screenUsable = false;
                    s.windows = kWindows;
                    s.pickedWindowID = 11;
                }),
            notUsable, { RecordDecision::Explain { notUsable } }, true },
        { "window denied, none picked", with(RecordSource::window, [](auto& s) { s.screenGranted = false; }),
            notGranted, { RecordDecision::Explain { notGranted } }, true },
        { "window picked",
            with(RecordSource::window,
                [&](auto& s) {
                    s.windows = kWindows;
                    s.pickedWindowID = 11;
                }),
            { "macwindow", "Recording the Mail window. Click another window to switch.", false, noFix },
            { RecordDecision::StartWindow { 11 } }, true },
        { "window picked, no app",
            with(RecordSource::window,
                [&](auto& s) {
                    s.windows = kWindows;
                    s.pickedWindowID = 12;
                }),
            { "macwindow", "Recording the notes.txt window. Click another window to switch.", false, noFix },
            { RecordDecision::StartWindow { 12 } }, true },
        { "window pick not listed",
            with(RecordSource::window,
                [&](auto& s) {
                    s.windows = kWindows;
                    s.pickedWindowID = 99;
                }),
            pickHint, { RecordDecision::Explain { pickHint } }, false },
        { "window none picked", with(RecordSource::window, [&](auto& s) { s.windows = kWindows; }), pickHint,
            { RecordDecision::Explain { pickHint } }, false },
        { "window none listed", with(RecordSource::window), noWindowsHint,
            { RecordDecision::Explain { noWindowsHint } }, false },
        { "area not set", with(RecordSource::area),
            { "rectangle.dashed", "Press Record, then drag a frame around what to record. Esc cancels.", false, noFix },
            { RecordDecision::PickAreaThenStart {} }, true },
        { "area rounded", with(RecordSource::area, [](auto& s) { s.area = QRectF(10, 20, 1279.5, 719.4); }),
            { "rectangle.dashed", "Drag the frame to choose. 1280 × 719", false, noFix },
            { RecordDecision::StartArea { QRectF(10, 20, 1279.5, 719.4) } }, true },
        { "area large, never grouped", with(RecordSource::area, [](auto& s) { s.area = QRectF(0, 0, 12345.5, 2.5); }),
            { "rectangle.dashed", "Drag the frame to choose. 12346 × 3", false, noFix },
            { RecordDecision::StartArea { QRectF(0, 0, 12345.5, 2.5) } }, true },
        { "camera on changes nothing",
            with(RecordSource::screen,
                [](auto& s) {
                    s.camOn = true;
                    s.micOn = false;
                }),
            { "display", "The whole screen. Kivo leaves its own windows out.", false, noFix },
            { RecordDecision::StartScreen {} }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state.hint(), row.hint) << row.state.hint().text.toStdString();
        EXPECT_EQ(row.state.decision(), row.decision);
        EXPECT_EQ(row.state.recordEnabled(), row.recordEnabled);
    }
}

TEST(RecordPanelState, StaleHints)
{
    struct Row {
        Stale stale;
        QString symbol;
        QString text;
        std::optional<Fix> fix;
    };
    const std::vector<Row> rows {
        { Stale::manualSteps, "exclamationmark.triangle.fill", removeAndAddSentence, Fix::openScreenSettings },
    };
    for (const Row& row : rows) {
        const RecordHint hint = RecordPanelState::staleHint(row.stale);
        EXPECT_EQ(hint, (RecordHint { row.symbol, row.text, true, row.fix })) << hint.text.toStdString();
        // Any source but a plugged-in device shows it while the grant is missing.
        auto state = with(RecordSource::area, [&](auto& s) {
            s.screenGranted = false;
            s.screenStale = row.stale;
        });
        EXPECT_EQ(state.hint(), hint);
        EXPECT_TRUE(state.decision().isExplain());
    }
}

TEST(RecordPanelState, PickedWindowAndSetWindows)
{
    RecordPanelState state;
    state.windows = kWindows;
    state.pickedWindowID = 12;
    EXPECT_EQ(state.pickedWindow(), kWindows[1]);
    state.setWindows({ { 12, "notes.txt", "Editor" } });
    EXPECT_EQ(state.pickedWindowID, 12u); // still listed: kept
    state.setWindows({ { 13, "other", "" } });
    EXPECT_FALSE(state.pickedWindowID.has_value()); // gone: cleared
    EXPECT_FALSE(state.pickedWindow().has_value());
}

TEST(RecordPanelState, SelfViewWantedForTheCameraButNotForADevice)
{
    for (RecordSource source : RecordSources::allCases()) {
        EXPECT_FALSE(with(source).showsSelfView());
        EXPECT_EQ(with(source, [](auto& s) { s.camOn = true; }).showsSelfView(), source != RecordSource::iphone);
    }
}

TEST(RecordPanelState, HintGlyphAndFixTitles)
{
    EXPECT_EQ(RecordPanelModel::glyph(RecordPanelState {}), "display");
    EXPECT_EQ(RecordPanelModel::glyph(with(RecordSource::window, [&](auto& s) { s.windows = kWindows; })), "hand");
    EXPECT_EQ(RecordPanelModel::glyph(with(RecordSource::window,
                  [&](auto& s) {
                      s.windows = kWindows;
                      s.pickedWindowID = 11;
                  })),
        "window");
    EXPECT_EQ(RecordPanelModel::glyph(with(RecordSource::area)), "area");
    EXPECT_EQ(RecordPanelModel::glyph(with(RecordSource::iphone)), "iphone");
    EXPECT_EQ(RecordPanelModel::glyph(with(RecordSource::area, [](auto& s) { s.screenGranted = false; })), "warn");
    EXPECT_EQ(RecordPanelModel::fixTitle(Fix::openScreenSettings), "Open Settings");
    EXPECT_EQ(RecordPanelModel::fixTitle(Fix::reopen), "Reopen Kivo");
}

TEST(RecordPanelState, RecordableWindowsAreNormalBigTitledForeignAndFrontFirst)
{
    using platform::screen::ShareableWindow;
    const qint64 own = 4242;
    const std::vector<ShareableWindow> bottomFirst {
        { 1, false, QRectF(0, 0, 121, 91), "Back", "Files", 10 },
        { 2, false, QRectF(0, 0, 120, 400), "Narrow", "Files", 10 },
        { 3, false, QRectF(0, 0, 400, 90), "Low", "Files", 10 },
        { 4, false, QRectF(0, 0, 400, 300), "", "Files", 10 },
        { 5, false, QRectF(0, 0, 400, 300), "Record", "Kivo", own },
        { 6, true, QRectF(0, 0, 1920, 1080), "Desktop", "Files", 10 },
        { 7, false, QRectF(0, 0, 800, 600), "Front", "", 0 },
        { 8, false, QRectF(0, 0, 1920, 40), "Panel", "Dock", 10, false },
        { 9, false, QRectF(0, 0, 300, 300), "Toolbox", "Paint", 10, false },
    };
    const auto choices = RecordPanelModel::recordableWindows(bottomFirst, own);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0], (WindowChoice { 7, "Front", "" }));
    EXPECT_EQ(choices[1], (WindowChoice { 1, "Back", "Files" }));
}
