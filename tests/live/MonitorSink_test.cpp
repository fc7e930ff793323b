// The monitor sink: its health through a run, the frames it counts as never made, and
// the one hand-over to the main thread that shows the newest frame.

#include "live/MonitorSink.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

namespace
{

LiveFrame frame(uint64_t sequence)
{
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor::fromRgb(int(sequence % 256), 0, 0));
    return { picture, platform::media::MediaTime(int64_t(sequence), 60), platform::media::MediaTime(1, 60), sequence };
}

} // namespace

TEST(MonitorSink, HealthAndGapsThroughARun)
{
    const auto sink = MonitorSink::make();
    EXPECT_EQ(sink->name(), "Monitor");
    EXPECT_EQ(sink->health(), LiveSinkHealth::idle());
    ASSERT_TRUE(sink->open(LiveFormat::standard()));
    EXPECT_EQ(sink->health(), LiveSinkHealth::opening());
    EXPECT_EQ(sink->buffersHeld(), 0);

    // Sequences as the pipeline numbers its ticks; a repeated or older number counts nothing.
    struct Row {
        uint64_t sequence;
        int dropped;
    };
    for (const Row row :
        { Row { 1, 0 }, Row { 2, 0 }, Row { 5, 2 }, Row { 5, 2 }, Row { 3, 2 }, Row { 4, 2 }, Row { 10, 7 } }) {
        sink->consume(frame(row.sequence));
        EXPECT_EQ(sink->health(), LiveSinkHealth::running(row.dropped)) << row.sequence;
    }
    // It keeps the newest frame, and so one of the pool's buffers.
    EXPECT_EQ(sink->buffersHeld(), 1);

    // A sequence far ahead never wraps the count round.
    sink->consume(frame(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(sink->health(), LiveSinkHealth::running(std::numeric_limits<int>::max()));

    sink->close();
    EXPECT_EQ(sink->health(), LiveSinkHealth::idle());
    EXPECT_EQ(sink->buffersHeld(), 0);
    ASSERT_TRUE(sink->open(LiveFormat::standard()));
    sink->consume(frame(40)); // a new run starts its count afresh
    EXPECT_EQ(sink->health(), LiveSinkHealth::running(0));
}

TEST(MonitorSink, OneHandOverShowsTheNewestFrame)
{
    const auto sink = MonitorSink::make();
    ASSERT_TRUE(sink->open(LiveFormat::standard()));

    // Without a handler nothing is queued, yet the newest frame is kept.
    sink->consume(frame(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(sink->buffersHeld(), 1);

    std::vector<uint64_t> shown;
    sink->setOnFrame([&](const QImage& image) { shown.push_back(uint64_t(image.pixelColor(0, 0).red())); });
    // Three frames while the main thread is busy: one hand-over, with the third.
    sink->consume(frame(2));
    sink->consume(frame(3));
    sink->consume(frame(4));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !shown.empty(); }));
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(shown, std::vector<uint64_t>({ 4 }));

    sink->consume(frame(5));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.back(), 5u);

    // Closed before its hand-over runs: nothing is shown.
    sink->consume(frame(6));
    sink->close();
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(shown.size(), 2u);
}

TEST(MonitorSink, AHandOverOfAReleasedSinkDoesNothing)
{
    int calls = 0;
    {
        const auto sink = MonitorSink::make();
        ASSERT_TRUE(sink->open(LiveFormat::standard()));
        sink->setOnFrame([&](const QImage&) { ++calls; });
        sink->consume(frame(1));
    }
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 0);
}

// The preview keeps the frame it shows until the next hand-over replaces it, so that
// frame's buffer counts as held beside the newest one.
TEST(MonitorSink, TheFrameOnShowCountsAsHeldUntilTheNextReplacesIt)
{
    const auto sink = MonitorSink::make();
    ASSERT_TRUE(sink->open(LiveFormat::standard()));
    QImage onShow;
    sink->setOnFrame([&](const QImage& image) { onShow = image; });

    sink->consume(frame(1));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !onShow.isNull(); }));
    EXPECT_EQ(sink->buffersHeld(), 1) << "the frame on show is the newest";

    sink->consume(frame(2)); // its hand-over has not run yet
    EXPECT_EQ(sink->buffersHeld(), 2);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return onShow.pixelColor(0, 0).red() == 2; }));
    EXPECT_EQ(sink->buffersHeld(), 1);

    // A preview that goes away lets go of its frame.
    sink->consume(frame(3));
    sink->setOnFrame({});
    onShow = QImage();
    EXPECT_EQ(sink->buffersHeld(), 1);
    sink->close();
    EXPECT_EQ(sink->buffersHeld(), 0);
}
