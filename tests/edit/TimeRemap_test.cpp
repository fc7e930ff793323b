#include "edit/TimeRemap.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using Step = TimeRemap::Step;
using Mode = TimeRemap::Mode;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Step cut(double s, double e)
{
    return Step { IdleSpan { s, e }, Mode::cut() };
}
Step rate(double s, double e, double r)
{
    return Step { IdleSpan { s, e }, Mode::rate(r) };
}

struct MapCase {
    const char* name;
    std::vector<Step> steps;
    double from;
    double outputOf; // output(from)
};

struct InputCase {
    const char* name;
    std::vector<Step> steps;
    double from;
    double inputOf; // input(from)
};
} // namespace

TEST(TimeRemap, RawToOutputOverCutsAndRates)
{
    const std::vector<MapCase> cases {
        { "no steps", {}, 3.2, 3.2 },
        { "no steps, negative", {}, -1.5, -1.5 },
        { "before a cut", { cut(2, 5) }, 1, 1 },
        { "at a cut's start", { cut(2, 5) }, 2, 2 },
        { "inside a cut", { cut(2, 5) }, 3.5, 2 },
        { "at a cut's end", { cut(2, 5) }, 5, 2 },
        { "after a cut", { cut(2, 5) }, 6, 3 },
        { "inside a rate step", { rate(2, 6, 4) }, 4, 2.5 },
        { "at a rate step's end", { rate(2, 6, 4) }, 6, 3 },
        { "after a rate step", { rate(2, 6, 4) }, 8, 5 },
        { "cut then rate, inside the cut", { cut(2, 3), rate(3, 5, 2) }, 2.5, 2 },
        { "cut then rate, at the seam", { cut(2, 3), rate(3, 5, 2) }, 3, 2 },
        { "cut then rate, after both", { cut(2, 3), rate(3, 5, 2) }, 7, 5 },
        { "negative before every step", { cut(2, 3) }, -4, -4 },
        { "steps given out of order", { rate(3, 5, 2), cut(0, 1) }, 6, 4 },
        { "rate zero spans an infinite output", { rate(1, 2, 0) }, 3, kInf },
    };
    for (const auto& c : cases) {
        const TimeRemap remap(c.steps);
        EXPECT_DOUBLE_EQ(remap.output(c.from), c.outputOf) << c.name;
    }
}

TEST(TimeRemap, OutputToRawWithItsTieBreaks)
{
    const std::vector<InputCase> cases {
        { "no steps", {}, 3.2, 3.2 },
        { "no steps, negative", {}, -2, -2 },
        { "exactly on a cut gives the cut's end", { cut(2, 5) }, 2, 5 },
        { "before a cut", { cut(2, 5) }, 1.5, 1.5 },
        { "after a cut", { cut(2, 5) }, 3, 6 },
        { "inside a rate step", { rate(2, 6, 4) }, 2.5, 4 },
        { "after a rate step", { rate(2, 6, 4) }, 5, 8 },
        { "a rate step's output start gives its raw start", { rate(2, 6, 4) }, 2, 2 },
        { "cut then rate, at the seam", { cut(2, 3), rate(3, 5, 2) }, 2, 3 },
        { "cut then rate, inside the rate", { cut(2, 3), rate(3, 5, 2) }, 2.5, 4 },
        { "cut at zero", { cut(0, 1) }, 0, 1 },
    };
    for (const auto& c : cases) {
        const TimeRemap remap(c.steps);
        EXPECT_DOUBLE_EQ(remap.input(c.from), c.inputOf) << c.name;
    }
}

TEST(TimeRemap, NonFiniteTimesPassThroughWhateverTheSteps)
{
    for (const auto& steps : { std::vector<Step> {}, std::vector<Step> { cut(0, 2), rate(3, 5, 2) } }) {
        const TimeRemap remap(steps);
        EXPECT_TRUE(std::isnan(remap.output(kNaN)));
        EXPECT_TRUE(std::isnan(remap.input(kNaN)));
        EXPECT_EQ(remap.output(kInf), kInf);
        EXPECT_EQ(remap.output(-kInf), -kInf);
        EXPECT_EQ(remap.input(kInf), kInf);
        EXPECT_EQ(remap.input(-kInf), -kInf);
    }
}

TEST(TimeRemap, SortsStablyByStart)
{
    const TimeRemap remap({ rate(5, 6, 2), cut(1, 2), rate(1, 1, 3) });
    ASSERT_EQ(remap.steps().size(), 3u);
    EXPECT_EQ(remap.steps()[0], cut(1, 2));
    EXPECT_EQ(remap.steps()[1], rate(1, 1, 3)); // equal starts keep their given order
    EXPECT_EQ(remap.steps()[2], rate(5, 6, 2));
    EXPECT_EQ(TimeRemap({ cut(1, 2), rate(5, 6, 2) }).output(7), TimeRemap({ rate(5, 6, 2), cut(1, 2) }).output(7));
}

// The two clocks must agree over a plan with every kind of step: raw -> output -> raw is
// the identity outside cuts and lands on the cut's end inside one, and output never runs
// backwards as raw time grows.
TEST(TimeRemap, RoundTripsAndMonotonicityOverAMixedPlan)
{
    const TimeRemap remap(
        { cut(0, 0.5), rate(1, 3, 4), cut(3, 4), rate(4, 4.25, 8), cut(6, 6.000001), rate(7, 9, 1.5), cut(10, 12) });
    const std::vector<double> boundaries { 0, 0.5, 1, 3, 4, 4.25, 6, 6.000001, 7, 9, 10, 12 };
    std::vector<double> times;
    for (double b : boundaries)
        for (double d : { -1e-9, 0.0, 1e-9, 0.1 })
            times.push_back(b + d);
    for (double t = -1; t <= 14; t += 0.037)
        times.push_back(t);
    std::sort(times.begin(), times.end());

    // Where a raw time inside a cut lands back: the cut's end, except that a cut directly after
    // a rate step shares its output instant with that step's end, which the walk reaches first.
    const auto landing = [&](double t) {
        const auto& steps = remap.steps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (!s.mode.isCut() || t < s.span.start || t > s.span.end)
                continue;
            const bool afterRate = i > 0 && !steps[i - 1].mode.isCut() && steps[i - 1].span.end == s.span.start;
            return afterRate ? s.span.start : s.span.end;
        }
        return t;
    };
    double previous = -kInf;
    for (double t : times) {
        const double y = remap.output(t);
        EXPECT_GE(y, previous) << "output runs backwards at raw " << t;
        previous = y;
        const double back = remap.input(y);
        const double expected = landing(t);
        EXPECT_NEAR(back, expected, 1e-9) << "raw " << t;
    }
    // Output -> raw -> output is the identity everywhere on the output clock.
    for (double y = -1; y <= 10; y += 0.031)
        EXPECT_NEAR(remap.output(remap.input(y)), y, 1e-9) << "output " << y;
}

namespace
{
// The mappings as plain walks over the sorted steps, to check the indexed lookups against.
double walkedOutput(const std::vector<Step>& steps, double t)
{
    double out = 0;
    double mark = 0;
    for (const Step& s : steps) {
        if (s.span.start >= t)
            break;
        out += s.span.start - mark;
        mark = std::min(s.span.end, t);
        if (!s.mode.isCut())
            out += (mark - s.span.start) / s.mode.rateValue();
        if (s.span.end >= t)
            return out;
    }
    return out + (t - mark);
}

double walkedInput(const std::vector<Step>& steps, double y)
{
    double rawMark = 0;
    double outMark = 0;
    for (const Step& s : steps) {
        const double outStart = s.span.start - rawMark + outMark;
        if (outStart > y)
            break;
        rawMark = s.span.end;
        if (s.mode.isCut()) {
            outMark = outStart;
            continue;
        }
        const double outEnd = outStart + (s.span.end - s.span.start) / s.mode.rateValue();
        if (y <= outEnd)
            return s.span.start + s.mode.rateValue() * (y - outStart);
        outMark = outEnd;
    }
    return y - outMark + rawMark;
}
} // namespace

// Long plans are looked up by binary search; the answers must be the walk's, to the bit, on
// step boundaries, at the output instants of zero-length stretches, and between them.
TEST(TimeRemap, LookupsAgreeExactlyWithAStepWalk)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> gap(0, 2);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int plan = 0; plan < 40; ++plan) {
        std::vector<Step> steps;
        double at = gap(random) - 0.5;
        for (int i = 0; i < 60; ++i) {
            const double length = gap(random);
            const int k = kind(random);
            if (k == 0)
                steps.push_back(cut(at, at + length));
            else
                steps.push_back(rate(at, at + length, k == 1 ? 4 : 1.0 + gap(random)));
            at += length + (kind(random) == 0 ? 0 : gap(random)); // some steps touch
        }
        const TimeRemap remap(steps);
        std::vector<double> times;
        for (const Step& s : remap.steps()) {
            for (double d : { -1e-9, 0.0, 1e-9 }) {
                times.push_back(s.span.start + d);
                times.push_back(s.span.end + d);
                times.push_back(remap.output(s.span.start) + d);
                times.push_back(remap.output(s.span.end) + d);
            }
        }
        for (double t = -2; t < at + 2; t += 0.173)
            times.push_back(t);
        for (double t : times) {
            ASSERT_EQ(remap.output(t), walkedOutput(remap.steps(), t)) << "plan " << plan << " raw " << t;
            ASSERT_EQ(remap.input(t), walkedInput(remap.steps(), t)) << "plan " << plan << " output " << t;
        }
    }
    // Lists outside what a plan delivers are still mapped as the walk maps them.
    const std::vector<std::vector<Step>> odd {
        { cut(1, 5), rate(2, 3, 2) }, // overlapping
        { rate(1, 3, 0), cut(4, 5) }, // rate 0
        { rate(3, 1, 2) }, // reversed
        { cut(kNaN, 2), rate(3, 4, 2) },
        { rate(1, 2, -2) },
    };
    for (const auto& steps : odd) {
        const TimeRemap remap(steps);
        for (double t = -1; t < 7; t += 0.25) {
            const double out = remap.output(t), want = walkedOutput(remap.steps(), t);
            EXPECT_TRUE(out == want || (std::isnan(out) && std::isnan(want))) << t;
            const double in = remap.input(t), wantIn = walkedInput(remap.steps(), t);
            EXPECT_TRUE(in == wantIn || (std::isnan(in) && std::isnan(wantIn))) << t;
        }
    }
}

TEST(TimeRemap, ModeEquality)
{
    EXPECT_EQ(Mode::cut(), Mode::cut());
    EXPECT_EQ(Mode::rate(2), Mode::rate(2));
    EXPECT_NE(Mode::rate(2), Mode::rate(3));
    EXPECT_NE(Mode::rate(2), Mode::cut());
    EXPECT_NE(Mode::rate(kNaN), Mode::rate(kNaN));
    EXPECT_NE((IdleSpan { kNaN, 1 }), (IdleSpan { kNaN, 1 }));
}

TEST(IdleSpan, JsonCoding)
{
    const IdleSpan span { 1.25, 3 };
    const auto back = IdleSpan::fromJson(span.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, span);
    EXPECT_EQ(QJsonDocument(span.toJson()).toJson(QJsonDocument::Compact), R"({"end":3,"start":1.25})");

    for (const char* json :
        { R"({"start":1})", R"({"end":1})", R"({"start":"1","end":2})", R"({"start":1,"end":null})" }) {
        const auto result = IdleSpan::fromJson(QJsonDocument::fromJson(json).object());
        EXPECT_FALSE(result) << json;
        if (!result) {
            EXPECT_FALSE(result.error().isEmpty());
        }
    }
    EXPECT_FALSE(IdleSpan::fromJson(QJsonValue(3)));
    const auto extra = IdleSpan::fromJson(QJsonDocument::fromJson(R"({"start":2,"end":4,"note":"x"})").object());
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, (IdleSpan { 2, 4 }));
}
