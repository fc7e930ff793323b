#include "live/values/LiveFrameBox.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(LiveFrameBox, KeepsTheNewestFrameWithItsArrival)
{
    LiveFrameBox box;
    EXPECT_FALSE(box.snapshot().hasEverReceived);
    EXPECT_FALSE(box.snapshot().buffer);
    QImage first(4, 4, QImage::Format_ARGB32_Premultiplied);
    first.fill(Qt::red);
    QImage second(8, 8, QImage::Format_ARGB32_Premultiplied);
    second.fill(Qt::blue);
    box.put(first, 10.0);
    box.put(second, 10.5);
    const auto snapshot = box.snapshot();
    EXPECT_TRUE(snapshot.hasEverReceived);
    EXPECT_EQ(snapshot.arrivedAtUptime, 10.5);
    ASSERT_TRUE(snapshot.buffer);
    EXPECT_EQ(snapshot.buffer->size(), QSize(8, 8));
}

// Writers on several threads and a reader: every snapshot pairs a frame with its own time.
TEST(LiveFrameBox, ConcurrentPutsKeepFrameAndTimeTogether)
{
    LiveFrameBox box;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&box, w] {
            for (int i = 0; i < 500; ++i) {
                QImage frame(2, 2, QImage::Format_ARGB32_Premultiplied);
                frame.fill(qRgb(w, i % 256, i / 256));
                box.put(frame, w * 10000 + i);
            }
        });
    for (int i = 0; i < 2000; ++i) {
        const auto snapshot = box.snapshot();
        if (!snapshot.buffer)
            continue;
        const QRgb pixel = snapshot.buffer->pixel(0, 0);
        EXPECT_EQ(*snapshot.arrivedAtUptime, qRed(pixel) * 10000 + qGreen(pixel) + qBlue(pixel) * 256);
    }
    for (auto& writer : writers)
        writer.join();
}

TEST(LiveFrameBox, ClearForgetsTheFrameUntilTheNextPut)
{
    LiveFrameBox box;
    QImage frame(4, 4, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::red);
    box.put(frame, 3.0);
    box.clear();
    auto snapshot = box.snapshot();
    EXPECT_FALSE(snapshot.hasEverReceived);
    EXPECT_FALSE(snapshot.buffer);
    EXPECT_FALSE(snapshot.arrivedAtUptime);
    // The box let go of its copy: the caller's image is the only owner again.
    EXPECT_TRUE(frame.isDetached());

    box.put(frame, 4.0);
    snapshot = box.snapshot();
    EXPECT_TRUE(snapshot.hasEverReceived);
    EXPECT_EQ(snapshot.arrivedAtUptime, 4.0);
}
