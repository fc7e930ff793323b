// kivo-test-needs: display
//
// A screen stream takes a picture only when its output can take it: a tick that comes
// while the output says it still has one waiting grabs nothing, and the grabs go on at
// the first tick after it is free.

#include "XScene.h"

#include "platform/screen/ScreenStream.h"
#include "platform/tasks/SerialQueue.h"

#include <atomic>
#include <mutex>

using namespace capture_test;
using platform::screen::ContentFilter;
using platform::screen::ScreenStream;
using platform::screen::StreamConfiguration;
using platform::screen::StreamFrame;

TEST(ScreenStreamBusy, TicksWhileTheOutputIsBusyTakeNoPictureAndTheFirstFreeOneDoes)
{
    KIVO_REQUIRE_DISPLAY();
    XScene scene;
    const QColor red(200, 40, 40);
    scene.window(QRect(100, 100, 400, 300), red);

    ContentFilter filter;
    filter.kind = ContentFilter::Kind::display;
    filter.displayBounds = QRect(0, 0, 1920, 1080);
    StreamConfiguration config;
    config.width = 1920;
    config.height = 1080;
    config.minimumFrameInterval = 1.0 / 30;
    platform::tasks::SerialQueue queue(QStringLiteral("test.stream"));
    std::mutex lock;
    std::vector<QImage> pictures;
    ScreenStream stream(
        filter, config, queue,
        [&](const StreamFrame& frame) {
            if (frame.status != StreamFrame::Status::complete)
                return;
            std::lock_guard guard(lock);
            pictures.push_back(frame.image);
        },
        [](const auto&) {});
    std::atomic<bool> busy { true };
    std::atomic<int> asked { 0 };
    stream.skipWhile([&] {
        ++asked;
        return busy.load();
    });
    ASSERT_TRUE(stream.start());

    // Ticks go by, each asking, and none takes a picture.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return asked >= 10; }, kivo::test::kEventCeiling));
    queue.sync([] {});
    EXPECT_GE(stream.statistics().skippedBusy, 10);
    EXPECT_EQ(stream.statistics().delivered, 0);
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(pictures.empty());
    }

    // Free: the grabs go on, and they show the screen.
    busy = false;
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return pictures.size() >= 3;
        },
        kivo::test::kEventCeiling));
    stream.stop();
    queue.sync([] {});
    std::lock_guard guard(lock);
    EXPECT_EQ(QColor(pictures.front().pixel(300, 250)), red);
}
