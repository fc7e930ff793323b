// The captions list's sizes and time labels, and the voiceover card's texts and
// buttons for each state, as tables.

#include "support/TestSupport.h"
#include "ui/editor/CaptionsList.h"
#include "ui/panels/CaptionsListModel.h"
#include "ui/panels/VoiceoverCard.h"

#include <limits>

using namespace Surfaces;
using State = VoiceoverModel::State;

TEST(CaptionsListLayout, PanelHeights)
{
    const double row = CaptionsList::rowHeight();
    const double header = CaptionsList::headerHeight();
    const double minimum = CaptionsList::minimumHeight();
    EXPECT_NEAR(row, 36.2, 1e-9);
    EXPECT_DOUBLE_EQ(CaptionsListLayout::titleRowHeight(), 22);
    EXPECT_DOUBLE_EQ(header, 22 + 13 + 2 + CaptionsListLayout::detailLineHeight() + 11);
    EXPECT_GT(CaptionsListLayout::detailLineHeight(), 11);

    const struct {
        int lines;
        double maxHeight;
        double list;
    } rows[] = {
        { 1, 300, row + 12 }, // one line: the panel is exactly its minimum
        { 0, 300, row + 12 }, // never below one row
        { 1, 40, row + 12 }, // a tight editor still gets one row; the rest scroll
        { 3, 1000, 3 * row + 12 },
        { 40, 300, 300 - header }, // many lines: 300 high, scrolling
        { 40, std::numeric_limits<double>::infinity(), 40 * row + 12 },
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(CaptionsListLayout::listHeight(r.lines, r.maxHeight), r.list, 1e-9) << r.lines << " " << r.maxHeight;
        EXPECT_NEAR(CaptionsListLayout::panelHeight(r.lines, r.maxHeight), header + r.list, 1e-9);
    }
    EXPECT_NEAR(CaptionsListLayout::panelHeight(1, 300), minimum, 1e-9);
}

TEST(CaptionsListLayout, TimeLabels)
{
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        { 0, "0:00.0" }, { 0.05, "0:00.0" }, { 65.3, "1:05.3" }, { 59.99, "0:59.9" }, { 600, "10:00.0" },
        { 3725.4, "62:05.4" }, { -1, "0:00.0" }, { std::numeric_limits<double>::quiet_NaN(), "0:00.0" },
        { std::numeric_limits<double>::infinity(), "0:00.0" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(CaptionsListLayout::clock(r.seconds), r.text) << r.seconds;
}

TEST(VoiceoverCardTexts, HeadlineDetailAndButtonsOfEachState)
{
    const auto clock = [](double raw) { return QStringLiteral("[%1]").arg(raw); };
    using Button = VoiceoverCardTexts::Button;
    const Button cancel { "Cancel", "plain", "cancel", "", true, "" };
    const Button start { "Start talking", "record", "start", "dot", true, "" };
    Button startOff = start;
    startOff.enabled = false;
    const Button stop { "Stop", "record", "stop", "stop", true, "Stop (Space)" };
    const Button done { "Done", "plain", "cancel", "", true, "" };
    const QString armed = "Starts at [2.5]. The kivo plays while you talk; your mic is lowered under it.";

    const struct {
        State state;
        double seconds;
        QString headline;
        QString detail;
        std::vector<Button> buttons;
    } rows[] = {
        { State::ready(2.5), 0, "Talk over the kivo", armed, { cancel, start } },
        { State::countdown(3, 2.5), 0, QStringLiteral("Talk in 3\u2026"), armed, { cancel, startOff } },
        { State::countdown(1, 2.5), 0, QStringLiteral("Talk in 1\u2026"), armed, { cancel, startOff } },
        { State::recording(2.5), 0, "Recording your voice", QStringLiteral("0.0 s \u00B7 press Stop when you are done"),
            { stop } },
        { State::recording(2.5), 12.345, "Recording your voice",
            QStringLiteral("12.3 s \u00B7 press Stop when you are done"), { stop } },
        { State::added("It starts at 0:02."), 0, "Voiceover added", "It starts at 0:02.", {} },
        { State::failed("The microphone went away."), 0, "No voiceover this time", "The microphone went away.",
            { done } },
        { State::idle(), 0, "Talk over the kivo", "", {} },
    };
    for (const auto& r : rows) {
        EXPECT_EQ(VoiceoverCardTexts::headline(r.state), r.headline) << int(r.state.kind);
        EXPECT_EQ(VoiceoverCardTexts::detail(r.state, r.seconds, clock), r.detail) << int(r.state.kind);
        EXPECT_EQ(VoiceoverCardTexts::buttons(r.state), r.buttons) << int(r.state.kind);
    }
}

TEST(VoiceoverCardTexts, TheDismissalFollowsTheAddedSentence)
{
    EXPECT_EQ(VoiceoverCardTexts::dismissalKey(State::added("A")), std::optional<QString>("A"));
    EXPECT_EQ(VoiceoverCardTexts::dismissalKey(State::added("")), std::optional<QString>(""));
    for (const State& s : { State::ready(1), State::countdown(2, 1), State::recording(1), State::failed("A"),
             State::idle() })
        EXPECT_EQ(VoiceoverCardTexts::dismissalKey(s), std::nullopt) << int(s.kind);
}
