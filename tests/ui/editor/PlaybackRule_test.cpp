// What the preview plays next: the decisions at clip ends, gaps and reordered clips, the
// rate inside sped-up stretches, and where play() starts.

#include "ui/editor/PlaybackRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using PlaybackRule::Action;
using PlaybackRule::Decision;

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

ClipTimeline timeline(std::vector<std::pair<double, double>> spans, std::vector<TimeRemap::Step> rates = {})
{
    std::vector<KivoClip> clips;
    for (const auto& [start, end] : spans)
        clips.push_back(KivoClip { QUuid::createUuid(), start, end });
    return ClipTimeline(clips, std::move(rates), 20);
}

} // namespace

TEST(PlaybackRule, DecidesAtEveryKindOfPlace)
{
    const ClipTimeline touching = timeline({ { 0, 2 }, { 2.001, 5 } });
    const ClipTimeline gap = timeline({ { 0, 2 }, { 4, 6 } });
    const ClipTimeline reordered = timeline({ { 6, 8 }, { 1, 3 }, { 10, 12 } });
    const ClipTimeline none = timeline({});
    struct Case {
        const char* what;
        const ClipTimeline& line;
        double at;
        std::optional<int> piece;
        Decision expected;
    };
    const Case cases[] = {
        { "inside the first piece", gap, 1, 0, { Action::play(1), 0 } },
        { "touching pieces continue without a seek", touching, 1.9995, 0, { Action::play(1), 1 } },
        { "a gap is jumped 1 ms before the end", gap, 1.999, 0, { Action::jump(4), 1 } },
        { "the end of the last piece ends", gap, 5.9995, 1, { Action::end(), 1 } },
        { "a reordered piece jumps backwards", reordered, 7.9995, 0, { Action::jump(1), 1 } },
        { "and then forwards", reordered, 2.9995, 1, { Action::jump(10), 2 } },
        { "no piece given: the piece holding the time", gap, 5, std::nullopt, { Action::play(1), 1 } },
        { "a piece index outside the list", gap, 5, 7, { Action::play(1), 1 } },
        { "a time before the given piece's start", gap, 1, 1, { Action::play(1), 0 } },
        { "in a gap: the nearest start after it", gap, 3, std::nullopt, { Action::jump(4), 1 } },
        { "in a gap of reordered pieces: the smallest start after it", reordered, 4, std::nullopt,
            { Action::jump(6), 0 } },
        { "before everything", reordered, 0, std::nullopt, { Action::jump(1), 1 } },
        { "after everything", gap, 7, std::nullopt, { Action::end(), std::nullopt } },
        { "no pieces", none, 1, std::nullopt, { Action::end(), std::nullopt } },
        { "a time that is not finite", gap, notANumber, 0, { Action::end(), std::nullopt } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackRule::decide(c.at, c.piece, c.line), c.expected) << c.what;
}

TEST(PlaybackRule, PlaysSkipsAtTheirRateAndUnusableRatesAtOne)
{
    const auto step = [](double start, double end, TimeRemap::Mode mode) {
        return TimeRemap::Step { IdleSpan { start, end }, mode };
    };
    const TimeRemap remap({ step(1, 2, TimeRemap::Mode::cut()), step(1, 3, TimeRemap::Mode::rate(4)),
        step(4, 5, TimeRemap::Mode::rate(0)), step(5, 6, TimeRemap::Mode::rate(-1)),
        step(6, 7, TimeRemap::Mode::rate(inf)), step(8, 9, TimeRemap::Mode::rate(2)) });
    const std::pair<double, double> cases[] = {
        { 0.5, 1 }, // before every step
        { 1.5, 4 }, // a cut is passed over for the rate step that also holds the time
        { 0.9996, 4 }, // within half a millisecond of the start
        { 3, 1 }, // a step's end is outside it
        { 4.5, 1 }, // rate 0
        { 5.5, 1 }, // negative
        { 6.5, 1 }, // infinite
        { 8.5, 2 },
    };
    for (const auto& [at, rate] : cases)
        EXPECT_EQ(PlaybackRule::rate(at, remap), rate) << at;

    // Inside a clip the decision carries the skip's rate.
    const ClipTimeline line = timeline({ { 0, 10 } }, { step(2, 4, TimeRemap::Mode::rate(8)) });
    EXPECT_EQ(PlaybackRule::decide(3, 0, line).action, Action::play(8));
    EXPECT_EQ(PlaybackRule::decide(4, 0, line).action, Action::play(1));
}

TEST(PlaybackRule, StartsFromThePlayheadOrOver)
{
    const ClipTimeline gap = timeline({ { 0, 2 }, { 4, 6 } });
    const ClipTimeline reordered = timeline({ { 6, 8 }, { 1, 3 } });
    struct Case {
        const char* what;
        const ClipTimeline& line;
        double from;
        double expected;
    };
    const Case cases[] = {
        { "inside a clip: where it is", gap, 1, 1 },
        { "in a cut gap: the next clip", gap, 3, 4 },
        { "at the end of the last clip: over from the first", gap, 5.99, 0 },
        { "past the end: the first clip", gap, 7, 0 },
        { "reordered, in the head: the smallest start after it", reordered, 0.5, 1 },
        { "reordered, after every start: the first in output order", reordered, 9, 6 },
        { "at the last clip's end, reordered: over from the first", reordered, 3, 6 },
        { "not finite", gap, notANumber, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackRule::startTime(c.from, c.line), c.expected) << c.what;
    EXPECT_EQ(PlaybackRule::startTime(3, timeline({})), 0);
}
