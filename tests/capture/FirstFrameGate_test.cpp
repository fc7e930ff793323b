#include "capture/FirstFrameGate.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// A clock the test moves by hand: due jobs run when it is advanced.
class ManualClock
{
public:
    FirstFrameGate::Scheduler scheduler()
    {
        return [this](double seconds, std::function<void()> job) { jobs.emplace(now + seconds, std::move(job)); };
    }
    void advance(double seconds)
    {
        now += seconds;
        while (!jobs.empty() && jobs.begin()->first <= now) {
            auto job = std::move(jobs.begin()->second);
            jobs.erase(jobs.begin());
            job();
        }
    }

private:
    double now = 0;
    std::multimap<double, std::function<void()>> jobs;
};

VideoSampleBuffer frameOf(int width, int height)
{
    return { QImage(width, height, QImage::Format_ARGB32_Premultiplied), platform::media::MediaTime(1, 30) };
}

// Offers a frame on the gate's queue, as the device's frame callback does.
bool offer(platform::tasks::SerialQueue& queue, FirstFrameGate& gate, const VideoSampleBuffer& frame)
{
    bool taken = false;
    queue.sync([&] { taken = gate.offer(frame); });
    return taken;
}

} // namespace

TEST(FirstFrameGate, TheNextFrameAnswersTheWaitOnce)
{
    platform::tasks::SerialQueue queue("kivo.capture.video");
    ManualClock clock;
    FirstFrameGate gate(queue, clock.scheduler());
    EXPECT_FALSE(offer(queue, gate, frameOf(64, 48))); // nobody waits: recorded

    auto size = gate.wait(8);
    queue.sync([] {});
    EXPECT_FALSE(offer(queue, gate, VideoSampleBuffer {})); // no image: recorded, wait goes on
    EXPECT_TRUE(offer(queue, gate, frameOf(1170, 2532)));
    ASSERT_TRUE(size.isFinished());
    EXPECT_EQ(size.result(), QSize(1170, 2532));
    EXPECT_FALSE(offer(queue, gate, frameOf(1170, 2532)));
    clock.advance(10); // the time limit finds no claim
    queue.sync([] {});
}

TEST(FirstFrameGate, TimeLimitAndCancelAnswerWithNothing)
{
    platform::tasks::SerialQueue queue("kivo.capture.video");
    ManualClock clock;
    FirstFrameGate gate(queue, clock.scheduler());

    auto timedOut = gate.wait(8);
    queue.sync([] {});
    clock.advance(7.9);
    queue.sync([] {});
    EXPECT_FALSE(timedOut.isFinished());
    clock.advance(0.2);
    queue.sync([] {});
    ASSERT_TRUE(timedOut.isFinished());
    EXPECT_EQ(timedOut.result(), std::nullopt);
    EXPECT_FALSE(offer(queue, gate, frameOf(10, 10)));

    // The first wait's limit cannot end a second one; only the second's own can.
    auto first = gate.wait(2);
    queue.sync([] {});
    gate.cancel();
    queue.sync([] {});
    ASSERT_TRUE(first.isFinished());
    EXPECT_EQ(first.result(), std::nullopt);
    auto second = gate.wait(5);
    queue.sync([] {});
    clock.advance(3); // the first wait's limit
    queue.sync([] {});
    EXPECT_FALSE(second.isFinished());
    clock.advance(2.5);
    queue.sync([] {});
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), std::nullopt);
}

TEST(FirstFrameGate, TheRealTimerEndsAWait)
{
    platform::tasks::SerialQueue queue("kivo.capture.video");
    FirstFrameGate gate(queue);
    auto size = gate.wait(0.05);
    size.waitForFinished();
    EXPECT_EQ(size.result(), std::nullopt);
    // A wait still pending when the gate goes away is answered too.
    std::optional<QFuture<std::optional<QSize>>> pending;
    {
        FirstFrameGate shortLived(queue);
        pending = shortLived.wait(60);
    }
    ASSERT_TRUE(pending->isFinished());
    EXPECT_EQ(pending->result(), std::nullopt);
}
