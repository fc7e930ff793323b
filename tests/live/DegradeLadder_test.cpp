#include "live/DegradeLadder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

const QString stepped = QStringLiteral(
    "The GPU is behind, so the stream stepped to 30fps. It steps back up on its own once things calm down.");
const QString backToFull = QStringLiteral("Back to the full 60fps.");

// Feeds `count` readings of half a second without overruns; answers the last change.
std::optional<DegradeLadder::Step> clean(DegradeLadder& ladder, int count)
{
    std::optional<DegradeLadder::Step> last;
    for (int i = 0; i < count; ++i) {
        if (auto step = ladder.advance(0, 0.5)) {
            EXPECT_FALSE(last) << "a second change within one clean spell";
            last = step;
        }
    }
    return last;
}

} // namespace

TEST(DegradeLadder, StepsDownOnTenOverrunsButNotOnNine)
{
    DegradeLadder ladder;
    EXPECT_EQ(ladder.quality, LiveQuality::full);
    EXPECT_EQ(ladder.extras, DegradeLadder::defaultExtras());

    EXPECT_FALSE(ladder.advance(9, 0.5));
    EXPECT_EQ(ladder.quality, LiveQuality::full);

    EXPECT_EQ(ladder.advance(10, 0.5), (DegradeLadder::Step { LiveQuality::halfRate, stepped }));
    EXPECT_EQ(ladder.advance(40, 0.5),
        (DegradeLadder::Step { LiveQuality::minimalEffects,
            QStringLiteral("Still behind at 30fps, so motion blur and click effects are off for now. The picture "
                           "itself is untouched.") }));
    EXPECT_FALSE(ladder.advance(100, 0.5));
    EXPECT_EQ(ladder.quality, LiveQuality::minimalEffects);
    EXPECT_EQ(ladder.cleanFor, 0.0);
}

TEST(DegradeLadder, CleanSpellsOfThirtySecondsStepBackUp)
{
    const struct {
        std::optional<DegradeLadder::Extras> extras;
        QString caughtUp;
        QString stillBehind;
    } cases[] = {
        { DegradeLadder::defaultExtras(), QStringLiteral("The GPU caught up: motion blur and click effects are back."),
            QStringLiteral("Still behind at 30fps, so motion blur and click effects are off for now. The picture "
                           "itself is untouched.") },
        { DegradeLadder::Extras { QStringLiteral("motion blur"), QStringLiteral("is") },
            QStringLiteral("The GPU caught up: motion blur is back."),
            QStringLiteral("Still behind at 30fps, so motion blur is off for now. The picture itself is untouched.") },
        { std::nullopt, QStringLiteral("The GPU caught up."),
            QStringLiteral("Still behind at 30fps. The picture itself is untouched.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caughtUp.toStdString());
        DegradeLadder ladder;
        ladder.extras = c.extras;
        ladder.advance(10, 0.5);
        EXPECT_EQ(ladder.advance(10, 0.5), (DegradeLadder::Step { LiveQuality::minimalEffects, c.stillBehind }));

        // 59 clean readings are not enough; the 60th steps up, and the next 60 again.
        EXPECT_FALSE(clean(ladder, 59));
        EXPECT_DOUBLE_EQ(ladder.cleanFor, 29.5);
        EXPECT_EQ(clean(ladder, 1), (DegradeLadder::Step { LiveQuality::halfRate, c.caughtUp }));
        EXPECT_EQ(ladder.cleanFor, 0.0);
        EXPECT_EQ(clean(ladder, 60), (DegradeLadder::Step { LiveQuality::full, backToFull }));
        EXPECT_EQ(ladder.quality, LiveQuality::full);
    }
}

TEST(DegradeLadder, AnyOverrunRestartsTheCleanSpell)
{
    DegradeLadder ladder;
    ladder.advance(12, 0.5);
    EXPECT_FALSE(clean(ladder, 59));
    EXPECT_FALSE(ladder.advance(3, 0.5));
    EXPECT_EQ(ladder.quality, LiveQuality::halfRate);
    EXPECT_EQ(ladder.cleanFor, 0.0);
    EXPECT_FALSE(clean(ladder, 59));
    EXPECT_TRUE(clean(ladder, 1));
}

TEST(DegradeLadder, StepsThatAreNotTimeAddNothing)
{
    DegradeLadder ladder;
    // At full quality clean readings change nothing, whatever their length.
    EXPECT_FALSE(ladder.advance(0, 100.0));
    EXPECT_EQ(ladder.cleanFor, 0.0);

    ladder.advance(10, 0.5);
    for (double dt : { -5.0, -0.5, std::numeric_limits<double>::quiet_NaN() }) {
        EXPECT_FALSE(ladder.advance(0, dt));
        EXPECT_EQ(ladder.cleanFor, 0.0);
    }
    EXPECT_FALSE(ladder.advance(0, 0.25));
    EXPECT_DOUBLE_EQ(ladder.cleanFor, 0.25);
}

TEST(DegradeLadder, ExtrasFollowTheLook)
{
    using Extras = DegradeLadder::Extras;
    EXPECT_EQ(DegradeLadder::extrasFor(0.4, true),
        (Extras { QStringLiteral("motion blur and click effects"), QStringLiteral("are") }));
    EXPECT_EQ(DegradeLadder::extrasFor(0.4, false), (Extras { QStringLiteral("motion blur"), QStringLiteral("is") }));
    EXPECT_EQ(DegradeLadder::extrasFor(0.0, true), (Extras { QStringLiteral("click effects"), QStringLiteral("are") }));
    EXPECT_EQ(DegradeLadder::extrasFor(-1.0, false), std::nullopt);
    EXPECT_EQ(DegradeLadder::extrasFor(std::nan(""), false), std::nullopt);

    EXPECT_EQ(liveFramesPerSecond(LiveQuality::full), 60);
    EXPECT_EQ(liveFramesPerSecond(LiveQuality::halfRate), 30);
    EXPECT_EQ(liveFramesPerSecond(LiveQuality::minimalEffects), 30);
    EXPECT_TRUE(liveMotionEffects(LiveQuality::halfRate));
    EXPECT_FALSE(liveMotionEffects(LiveQuality::minimalEffects));
}
