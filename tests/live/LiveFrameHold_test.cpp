#include "live/LiveFrameHold.h"

#include "live/LiveFormat.h"
#include "live/LiveFramePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

LiveFrame frameFrom(LiveFramePool& pool, uint64_t sequence)
{
    QImage* buffer = pool.take();
    EXPECT_NE(buffer, nullptr);
    if (!buffer)
        return {};
    buffer->fill(QColor(int(sequence % 256), 0, 0));
    return { *buffer, platform::media::MediaTime(int64_t(sequence), 60), platform::media::MediaTime(1, 60), sequence };
}

} // namespace

TEST(LiveFrameHold, KeepsThePoolsSizeLessTwoAndCountsTheRest)
{
    EXPECT_EQ(liveSinkHoldLimit, livePoolLimit - 2);
    LiveFramePool pool(QSize(8, 8), LiveFormat::imageFormat, livePoolLimit);
    LiveFrameHold hold;
    EXPECT_EQ(hold.limit(), liveSinkHoldLimit);

    uint64_t sequence = 0;
    for (int i = 0; i < liveSinkHoldLimit; ++i)
        EXPECT_TRUE(hold.keep(frameFrom(pool, ++sequence)));
    EXPECT_EQ(hold.held(), liveSinkHoldLimit);
    // Held frames keep their buffers out of the pool, and nothing more.
    EXPECT_EQ(pool.out(), liveSinkHoldLimit);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(hold.keep(frameFrom(pool, ++sequence)));
    EXPECT_EQ(pool.out(), liveSinkHoldLimit); // a refused frame is let go at once
    hold.noteRefused();
    EXPECT_EQ(hold.refusedInARow(), 4);
    EXPECT_EQ(hold.refusedTotal(), 4);

    // Frames leave oldest first; keeping one again ends the run of refusals.
    auto first = hold.take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 1u);
    EXPECT_EQ(hold.held(), liveSinkHoldLimit - 1);
    first.reset();
    EXPECT_TRUE(hold.keep(frameFrom(pool, ++sequence)));
    EXPECT_EQ(hold.refusedInARow(), 0);
    EXPECT_EQ(hold.refusedTotal(), 4);

    hold.clear();
    EXPECT_EQ(hold.held(), 0);
    EXPECT_EQ(pool.out(), 0);
    EXPECT_FALSE(hold.take());
}

TEST(LiveFramePool, RefusesOnceEveryBufferIsOutAndReusesWhatWasLetGo)
{
    LiveFramePool pool(QSize(8, 8), LiveFormat::imageFormat, 2);
    QImage* a = pool.take();
    ASSERT_NE(a, nullptr);
    const QImage keptA = *a;
    QImage* b = pool.take();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    QImage keptB = *b;
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_EQ(pool.out(), 2);

    keptB = QImage();
    EXPECT_EQ(pool.take(), b);
    // Drawn in place: the pixels the next frame shares are the pool's own.
    const uchar* pixels = b->constBits();
    b->fill(Qt::green);
    EXPECT_EQ(b->constBits(), pixels);
    EXPECT_EQ(keptA.pixel(0, 0), a->pixel(0, 0));
}

// Frames kept and taken on one thread, cleared on another, while a third reads the
// count: the count never leaves 0...limit and ends at 0.
TEST(LiveFrameHold, TheHeldCountIsSafeToReadWhileFramesComeAndGo)
{
    LiveFrameHold hold;
    QImage image(4, 4, LiveFormat::imageFormat);
    image.fill(Qt::red);
    std::atomic<bool> done = false;
    std::atomic<bool> outOfRange = false;
    std::thread reader([&] {
        while (!done) {
            const int held = hold.held();
            if (held < 0 || held > hold.limit())
                outOfRange = true;
        }
    });
    std::thread closer([&] {
        while (!done)
            hold.clear();
    });
    for (uint64_t i = 1; i <= 20000; ++i) {
        hold.keep({ image, {}, {}, i });
        if (i % 3 == 0)
            hold.take();
    }
    done = true;
    reader.join();
    closer.join();
    hold.clear();
    EXPECT_FALSE(outOfRange);
    EXPECT_EQ(hold.held(), 0);
}
