#include "render/StagingEnginePlan.h"

#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <limits>

namespace
{

AutoEdit::Performance performance(double duration, QSizeF size, std::vector<AutoEdit::ActionPoint> points = {})
{
    AutoEdit::Performance p;
    p.duration = duration;
    p.recordedSize = size;
    p.actionPoints = std::move(points);
    return p;
}

AutoEdit::Result withZoom(AutoEdit::Zoom zoom)
{
    return AutoEdit::Result { {}, { zoom }, { 0, 10 } };
}

} // namespace

TEST(StagingEnginePlan, UntouchedRecordingGivesAnEmptyPlan)
{
    const auto plan = StagingEngine::plan({ {}, {}, { 0, 10 } }, performance(10, { 1920, 1080 }), false);
    EXPECT_EQ(plan, EditPlan {});
}

TEST(StagingEnginePlan, TrimPointsOnlyBeyondHalfAMillisecond)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, end, duration;
        std::optional<double> trimIn, trimOut;
    };
    const Case cases[] = {
        { 0.0004, 10, 10, std::nullopt, std::nullopt }, { 0.0006, 10, 10, 0.0006, std::nullopt },
        { 0, 10 - 0.0004, 10, std::nullopt, std::nullopt }, { 0, 10 - 0.0006, 10, std::nullopt, 10 - 0.0006 },
        { 2.5, 7.25, 10, 2.5, 7.25 }, { 2.5, 7.25, nan, 2.5, std::nullopt }, // an unknown length keeps the end
    };
    for (const auto& c : cases) {
        const auto plan
            = StagingEngine::plan({ {}, {}, { c.start, c.end } }, performance(c.duration, { 100, 100 }), false);
        EXPECT_EQ(plan.trimIn, c.trimIn) << c.start << " " << c.end;
        EXPECT_EQ(plan.trimOut, c.trimOut) << c.start << " " << c.end;
    }
}

TEST(StagingEnginePlan, ZoomCentresAreFractionsOfThePictureClampedToIt)
{
    struct Case {
        QSizeF size;
        double x, y;
        double cx, cy;
    };
    const Case cases[] = {
        { { 1000, 500 }, 250, 400, 0.25, 0.8 },
        { { 1000, 500 }, -30, 900, 0, 1 }, // outside: the nearest edge
        { { 1000, 500 }, 1000, 0, 1, 0 },
        { { 0, 0 }, 250, 400, 0.5, 0.5 }, // unknown size: the middle
        { { 1000, 0 }, 250, 400, 0.5, 0.5 },
    };
    for (const auto& c : cases) {
        const auto plan = StagingEngine::plan(withZoom({ 2, 4, 1.8, c.x, c.y }), performance(10, c.size), false);
        ASSERT_EQ(plan.zooms.size(), 1u);
        const ZoomBlock& block = plan.zooms[0];
        EXPECT_DOUBLE_EQ(block.centerX, c.cx) << c.x;
        EXPECT_DOUBLE_EQ(block.centerY, c.cy) << c.y;
        EXPECT_EQ(block.start, 2);
        EXPECT_EQ(block.end, 4);
        EXPECT_EQ(block.scale, 1.8);
        EXPECT_EQ(block.style, std::nullopt);
    }
}

TEST(StagingEnginePlan, ZoomOriginCountsTheActionsInsideIt)
{
    struct Case {
        std::vector<AutoEdit::ActionPoint> points;
        int count;
    };
    const Case cases[] = {
        { {}, 1 }, // none still counts one
        { { { 1.99, 0, 0 }, { 4.01, 0, 0 } }, 1 }, // both just outside
        { { { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 } }, 3 }, // both ends included
    };
    for (const auto& c : cases) {
        const auto plan
            = StagingEngine::plan(withZoom({ 2, 4, 2.4, 5, 5 }), performance(10, { 10, 10 }, c.points), false);
        EXPECT_EQ(plan.zooms.at(0).origin, ZoomBlock::Origin::clickCluster(c.count)) << c.count;
    }
}

TEST(StagingEnginePlan, SkipsAreKeptOnlyWhenPausesAreSuggested)
{
    const AutoEdit::Result result { { { 1, 3, 4 }, { 5, 8, 2.5 } }, {}, { 0, 10 } };
    for (bool suggestPausesOnly : { false, true }) {
        const auto plan = StagingEngine::plan(result, performance(10, { 10, 10 }), suggestPausesOnly);
        const std::vector<SkipDecision> expected
            = { { { 1, 3 }, suggestPausesOnly, 4 }, { { 5, 8 }, suggestPausesOnly, 2.5 } };
        EXPECT_EQ(plan.skips, expected);
    }
}

TEST(StagingEnginePlan, EveryCallMintsNewZoomIds)
{
    const auto result = withZoom({ 2, 4, 2.4, 5, 5 });
    const auto first = StagingEngine::plan(result, performance(10, { 10, 10 }), false);
    const auto second = StagingEngine::plan(result, performance(10, { 10, 10 }), false);
    EXPECT_FALSE(first.zooms.at(0).id.isNull());
    EXPECT_NE(first.zooms.at(0).id, second.zooms.at(0).id);
}

TEST(StagingEnginePlan, AutomaticEditBecomesAPlanThatSurvivesItsFile)
{
    // A 20 s screen recording: the pointer moves at 4 s, clicks at 5 s, then rests.
    AutoEdit::Performance p = performance(20, { 1000, 800 }, { { 5, 600, 200 }, { 12, 610, 210 } });
    p.activity = { 5, 12 };
    p.pointer = { { 0, 500, 500 }, { 4, 600, 200 }, { 20, 600, 200 } };
    const auto result = AutoEdit::make(p);
    ASSERT_EQ(result.zooms.size(), 2u);
    ASSERT_EQ(result.skips.size(), 1u);

    const auto plan = StagingEngine::plan(result, p, true);
    EXPECT_EQ(plan.trimIn, result.trim.start);
    EXPECT_EQ(plan.trimOut, result.trim.end);
    EXPECT_DOUBLE_EQ(plan.zooms[0].centerX, 0.6);
    EXPECT_DOUBLE_EQ(plan.zooms[0].centerY, 0.25);
    EXPECT_TRUE(plan.skips[0].keep);

    const QString movie = QDir(kivo::test::freshFolder()).filePath("Kivo 2026-01-05 at 10.00.00.mov");
    ASSERT_TRUE(plan.write(movie));
    const auto reread = EditPlan::decode(platform::files::sidecarPath(movie, "edits.json"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, plan);
}

TEST(StagingEnginePlan, ANarratedStillRecordingKeepsEveryWordSaid)
{
    // Nine seconds of a still screen while the person speaks (0.5-2 s and 5-6.5 s),
    // with one last shortcut at its very end, as a quit pressed in Kivo once left.
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 9;
    fixture.syllables = true;
    auto kivo = fixture.make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    CursorTrack still;
    still.displayWidth = fixture.size.width();
    still.displayHeight = fixture.size.height();
    for (qint64 ms = 0; ms < 9000; ms += 16)
        still.samples.push_back(CursorSample { ms, 320, 180, 0 });
    kivo->track = still;
    const std::vector<KeyEvent> keys { { 8900, QStringLiteral("⌃Q") } };

    const EditPlan plan = StagingEngine::automaticPlan(*kivo, keys, true);
    EXPECT_LE(plan.trimIn.value_or(0), kivo::test::FixtureKivo::kSpeech[0][0]);
    EXPECT_GE(plan.trimOut.value_or(kivo->duration), kivo::test::FixtureKivo::kSpeech[1][1]);
    // Silence between the words may be suggested for speeding up, never the words.
    for (const SkipDecision& skip : plan.skips)
        for (const auto& said : kivo::test::FixtureKivo::kSpeech)
            EXPECT_TRUE(skip.span.end <= said[0] || skip.span.start >= said[1])
                << skip.span.start << "-" << skip.span.end;
}

TEST(StagingEnginePlan, AHumOnTheMicrophoneDoesNotHoldTheEditOpen)
{
    // The same still recording with its last shortcut at the end, whose microphone
    // carries nothing but a steady 440 Hz tone at -33 dBFS, as a fan's hum would.
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 9;
    const QString folder = kivo::test::freshFolder();
    auto kivo = fixture.make(folder);
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    const QString humming = folder + "/Humming.mov";
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-y", "-i", kivo->movieURL, "-f", "lavfi", "-i", "sine=f=440:r=48000", "-map", "0:v",
                      "-map", "1:a", "-c:v", "copy", "-af", "volume=0.2533", "-c:a", "aac", "-ac", "1", "-shortest",
                      humming }),
        0);
    ASSERT_TRUE(QFile::remove(kivo->movieURL));
    ASSERT_TRUE(QFile::rename(humming, kivo->movieURL));
    CursorTrack still;
    still.displayWidth = fixture.size.width();
    still.displayHeight = fixture.size.height();
    for (qint64 ms = 0; ms < 9000; ms += 16)
        still.samples.push_back(CursorSample { ms, 320, 180, 0 });
    kivo->track = still;
    const std::vector<KeyEvent> keys { { 8900, QStringLiteral("⌃Q") } };

    // Nothing happened before the shortcut: the start is trimmed up to it.
    const EditPlan plan = StagingEngine::automaticPlan(*kivo, keys, true);
    EXPECT_GT(plan.trimIn.value_or(0), 8.0);
}
