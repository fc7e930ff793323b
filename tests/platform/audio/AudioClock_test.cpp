#include "platform/audio/AudioClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::audio::AudioClock;

namespace
{

constexpr int kRate = 48000;
constexpr int64_t kBlock = 1024;

// Runs `blocks` blocks through a clock whose origin is 100 s until block `shiftAt`
// and 100 s + `shift` from then on (the new origin reported as that block comes).
struct Outcome {
    int64_t skipped = 0;
    int64_t repeated = 0;
    double lastError = 0; // where the last block's first sample sits against its true time
    bool monotonic = true; // every block starts where the one before ended, or later
    bool contiguousWhileEasing = true; // no jump unless asked for one
};

Outcome feed(double shift, int shiftAt, int blocks)
{
    AudioClock clock(kRate);
    clock.report(100.0);
    Outcome result;
    std::optional<double> end;
    for (int i = 0; i < blocks; ++i) {
        const double origin = i >= shiftAt ? 100.0 + shift : 100.0;
        if (i == shiftAt) {
            clock.restart();
            clock.report(origin);
        }
        const int64_t position = i * kBlock;
        const auto placed = clock.place(position, kBlock);
        result.skipped += placed.skip;
        result.repeated += placed.repeat;
        if (end) {
            if (placed.uptime < *end - 1e-9)
                result.monotonic = false;
            if (std::abs(placed.uptime - *end) > 1e-9 && std::abs(shift) <= AudioClock::kJumpSeconds)
                result.contiguousWhileEasing = false;
        }
        end = placed.uptime + double(kBlock - placed.skip + placed.repeat) / kRate;
        EXPECT_NEAR(*clock.end(), *end, 1e-9);
        const double truth = origin + double(position + placed.skip) / kRate;
        result.lastError = placed.uptime - truth;
    }
    return result;
}

} // namespace

TEST(AudioClock, PlacesBlocksFromTheReportsAndTakesOutDriftWithoutRunningBack)
{
    struct Case {
        const char* name;
        double shift; // how far the reports move the origin, seconds
        int64_t skipped, repeated; // samples dropped or repeated in all
        bool eased; // taken out over several blocks rather than at once
    } cases[] = {
        { "steady", 0.0, 0, 0, false },
        { "under the reports' jitter", 0.0003, 0, 0, false },
        { "a little later", 0.005, 0, 240, true },
        { "a little earlier", -0.005, 240, 0, true },
        { "far later: a gap", 0.25, 0, 0, false },
        { "far earlier: the overlap dropped", -0.25, 12000, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = feed(c.shift, 10, 200);
        // Drift under the dead band is left, so a few samples may stay unspent.
        const double slack = AudioClock::kDeadbandSeconds * kRate;
        EXPECT_NEAR(double(r.skipped), double(c.skipped), slack);
        EXPECT_NEAR(double(r.repeated), double(c.repeated), slack);
        EXPECT_TRUE(r.monotonic);
        EXPECT_TRUE(r.contiguousWhileEasing);
        // Whatever happened, the run ends where the samples were captured.
        EXPECT_NEAR(r.lastError, 0, AudioClock::kDeadbandSeconds + 1.0 / kRate);
        if (c.eased) {
            // No block changes by more than the share that cannot be heard.
            const Outcome early = feed(c.shift, 10, 11);
            EXPECT_LE(early.skipped + early.repeated, int64_t(kBlock * AudioClock::kMaxEaseShare));
            EXPECT_GT(early.skipped + early.repeated, 0);
        }
    }
}

TEST(AudioClock, OneStrayReportDoesNotMoveTheOriginAndNonsenseIsIgnored)
{
    AudioClock clock(kRate);
    EXPECT_FALSE(clock.hasOrigin());
    clock.report(std::numeric_limits<double>::quiet_NaN());
    clock.report(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(clock.hasOrigin());
    clock.report(50.0);
    clock.report(50.0002);
    clock.report(50.3); // a report delayed on its way
    clock.report(49.9999);
    ASSERT_TRUE(clock.hasOrigin());
    EXPECT_NEAR(*clock.origin(), 50.0001, 1e-9);
    EXPECT_FALSE(clock.end().has_value());
    const auto first = clock.place(4800, kBlock);
    EXPECT_NEAR(first.uptime, *clock.origin() + 0.1, 1e-9);
    EXPECT_EQ(first.skip + first.repeat, 0);
}
