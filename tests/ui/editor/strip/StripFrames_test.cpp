// The film's thumbnail cache over real movies: keys by tenths of a second, one batch per
// new set of keys, the nearest cached picture, and a change of movie that keeps the
// pictures of the movie before out of the new one's cache.

#include "ui/editor/strip/StripFrames.h"

#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace Surfaces;

namespace
{

QString fixtureMovie(const QString& name, double seconds)
{
    kivo::test::FixtureKivo fixture;
    fixture.name = name;
    fixture.seconds = seconds;
    fixture.microphone = false;
    auto made = fixture.make(kivo::test::freshFolder(name));
    EXPECT_TRUE(made.has_value());
    return made ? made->movieURL : QString();
}

bool settle(StripFrames& frames)
{
    return kivo::test::waitUntil([&] { return frames.batchesUnderWay() == 0; }, 60000);
}

} // namespace

TEST(StripFrames, KeysAreTenthsRoundedHalfAwayFromZero)
{
    struct Case {
        double seconds;
        int key;
    };
    for (const Case c : { Case { 1.24, 12 }, { 1.25, 13 }, { 0.04, 0 }, { 0.05, 1 }, { -0.05, -1 }, { 3, 30 },
             { std::numeric_limits<double>::quiet_NaN(), 0 } })
        EXPECT_EQ(StripFrames::key(c.seconds), c.key) << c.seconds;
}

TEST(StripFrames, OneBatchPerNewKeyAndTheNearestPicture)
{
    const QString movie = fixtureMovie(QStringLiteral("Frames"), 3);
    StripFrames frames;
    EXPECT_TRUE(frames.image(1).isNull()); // an empty cache

    frames.request({ 1.23, 1.19, std::numeric_limits<double>::infinity() }, movie);
    EXPECT_EQ(frames.asked(), QSet<int> { 12 });
    EXPECT_EQ(frames.batchesStarted(), 1);
    frames.request({ 1.2, 1.21 }, movie);
    EXPECT_EQ(frames.batchesStarted(), 1); // nothing new: no batch

    frames.request({ 1.0, 1.5 }, movie);
    EXPECT_EQ(frames.batchesStarted(), 2);
    ASSERT_TRUE(settle(frames));
    ASSERT_EQ(frames.imageCount(), 3);
    const QImage at10 = frames.image(1.0);
    ASSERT_FALSE(at10.isNull());
    EXPECT_LE(at10.width(), 294);
    EXPECT_LE(at10.height(), 184);
    EXPECT_NE(frames.image(1.5), at10); // the picture moves
    // 1.3 s (key 13) is nearest to key 12.
    EXPECT_EQ(frames.image(1.3), frames.image(1.2));
    EXPECT_EQ(frames.image(1.6), frames.image(1.5));
    EXPECT_EQ(frames.image(0), at10);
}

TEST(StripFrames, PicturesMadeForThePreviousMovieAreDropped)
{
    const QString first = fixtureMovie(QStringLiteral("First"), 4);
    const QString second = fixtureMovie(QStringLiteral("Second"), 2);
    StripFrames frames;
    std::vector<double> times;
    for (int i = 0; i < 35; ++i)
        times.push_back(i * 0.1);
    frames.request(times, first);

    // Hold the main thread until the worker has made pictures of the first movie, so
    // that their stores wait in the event queue when the movie changes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frames.framesMade() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(frames.framesMade(), 3);

    frames.load(second);
    ASSERT_TRUE(settle(frames));
    QCoreApplication::processEvents();
    EXPECT_EQ(frames.imageCount(), 0);
    EXPECT_TRUE(frames.asked().isEmpty());
    EXPECT_EQ(frames.movieURL(), second);

    // The new movie's own pictures arrive as usual.
    frames.request({ 0.5 }, second);
    ASSERT_TRUE(settle(frames));
    EXPECT_EQ(frames.imageCount(), 1);
    EXPECT_TRUE(frames.has(5));
}

TEST(StripFrames, PicturesStayWithinTheBudgetKeepingTheLatestAsked)
{
    // Each edit of a long kivo asks for another strip's worth of times: the cache holds
    // the budget's worth, never every picture ever asked for.
    const QString movie = fixtureMovie(QStringLiteral("Long"), 12);
    StripFrames frames;
    std::vector<double> latest;
    for (int edit = 0; edit < 6; ++edit) {
        latest.clear();
        for (int tile = 0; tile < 20; ++tile)
            latest.push_back(edit * 2.0 + tile * 0.1);
        frames.request(latest, movie);
        ASSERT_TRUE(settle(frames));
        QCoreApplication::processEvents();
    }
    const qsizetype picture = frames.image(latest.front()).sizeInBytes();
    ASSERT_GT(picture, 0);
    ASSERT_GT(120 * picture, StripFrames::kByteBudget) << "the budget is met only by asking past it";
    EXPECT_LE(frames.imageBytes(), StripFrames::kByteBudget);
    EXPECT_EQ(frames.imageBytes(), frames.imageCount() * picture);
    for (double t : latest)
        EXPECT_TRUE(frames.has(StripFrames::key(t))) << t;
    EXPECT_FALSE(frames.has(0)) << "the first edit's pictures went first";

    // A picture that went is made again when asked for again.
    const int batches = frames.batchesStarted();
    frames.request({ 0.0 }, movie);
    EXPECT_EQ(frames.batchesStarted(), batches + 1);
    ASSERT_TRUE(settle(frames));
    EXPECT_TRUE(frames.has(0));
    EXPECT_LE(frames.imageBytes(), StripFrames::kByteBudget);
}

TEST(StripFrames, ClearingLetsEveryPictureGo)
{
    const QString movie = fixtureMovie(QStringLiteral("Cleared"), 2);
    StripFrames frames;
    frames.request({ 0.5, 1.0 }, movie);
    ASSERT_TRUE(settle(frames));
    ASSERT_EQ(frames.imageCount(), 2);
    frames.request({ 1.5 }, movie);
    frames.clear();
    ASSERT_TRUE(settle(frames));
    QCoreApplication::processEvents();
    EXPECT_EQ(frames.imageCount(), 0);
    EXPECT_EQ(frames.imageBytes(), 0);
    EXPECT_TRUE(frames.asked().isEmpty());
    EXPECT_FALSE(frames.movieURL().has_value());
}
