// Where a sound track ends at the stop: cut at the picture's end, waited for while its
// sound keeps moving towards it, and never held by a source whose sound lies past it.

#include "capture/AudioTail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::media::MediaTime;

namespace
{

constexpr int kRate = 48000;

AudioSampleBuffer block(double at, double seconds)
{
    AudioSampleBuffer buffer;
    buffer.channels = 1;
    buffer.sampleRate = kRate;
    buffer.samples.assign(size_t(seconds * kRate), 0.25f);
    buffer.presentationTime = MediaTime::fromSeconds(at, kUptimeTimescale);
    return buffer;
}

MediaTime at(double seconds)
{
    return MediaTime::fromSeconds(seconds, kUptimeTimescale);
}

// A source handing on one block every `every` until told to end, from its own thread.
class Feeder
{
public:
    Feeder(AudioTail& tail, double from, double blockSeconds, std::chrono::milliseconds every)
        : thread([this, &tail, from, blockSeconds, every] {
            double next = from;
            while (!ending) {
                tail.take(block(next, blockSeconds));
                next += blockSeconds;
                std::this_thread::sleep_for(every);
            }
        })
    {
    }
    ~Feeder()
    {
        ending = true;
        thread.join();
    }

private:
    std::atomic<bool> ending { false };
    std::thread thread;
};

} // namespace

TEST(AudioTail, SoundThatAllLiesPastTheCutEndsTheWaitAtOnce)
{
    // What the source sends after the stop all lies past the picture's end (a stop right
    // after the start: the picture is 0.15 s long, the sound runs on). Waiting for it to
    // reach the end would wait for ever; the track ends where it stands.
    std::vector<double> written;
    AudioTail tail([&](const AudioSampleBuffer& b) { written.push_back(b.presentationTime.seconds()); });
    tail.take(block(100.00, 0.10));
    tail.hold();
    tail.cut(at(100.15));
    Feeder feeder(tail, 100.30, 0.02, std::chrono::milliseconds(20));
    // The quiet time is longer than the ceiling is short: only the sound past the cut can
    // end the wait in time.
    EXPECT_TRUE(tail.waitUntilReached(30, 5));
    EXPECT_TRUE(tail.settled());
    const AudioTail::Ending ending = tail.ending();
    EXPECT_EQ(ending.kind, AudioTail::Ending::Kind::leapedPast);
    EXPECT_NEAR(ending.missingSeconds, 0.05, 1e-6);
    ASSERT_EQ(written.size(), 1u); // nothing past the cut was written
}

TEST(AudioTail, EachTrackEndsAtTheCutOrSaysHowItFellShort)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> blocks; // start, length (seconds), after the cut
        bool settles;
        AudioTail::Ending::Kind kind;
        double missing;
    };
    const Case cases[] = {
        { "sound straddling the end is cut there", { { 9.9, 0.2 } }, true, AudioTail::Ending::Kind::reached, 0 },
        { "sound up to the end exactly", { { 9.5, 0.5 } }, true, AudioTail::Ending::Kind::reached, 0 },
        { "a source that stops short", { { 9.5, 0.25 } }, false, AudioTail::Ending::Kind::short_, 0.25 },
        { "a gap, then sound past the end", { { 9.5, 0.25 }, { 10.2, 0.1 } }, true, AudioTail::Ending::Kind::leapedPast,
            0.25 },
        { "no sound at all", {}, false, AudioTail::Ending::Kind::nothing, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double writtenUpTo = 0;
        AudioTail tail([&](const AudioSampleBuffer& b) {
            writtenUpTo = b.presentationTime.seconds() + double(b.frameCount()) / b.sampleRate;
        });
        tail.hold();
        tail.cut(at(10.0));
        for (const auto& [start, length] : c.blocks)
            tail.take(block(start, length));
        EXPECT_EQ(tail.waitUntilReached(0.2, 5), c.settles);
        const AudioTail::Ending ending = tail.ending();
        EXPECT_EQ(ending.kind, c.kind);
        EXPECT_NEAR(ending.missingSeconds, c.missing, 1e-4);
        if (!c.blocks.empty())
            EXPECT_LE(writtenUpTo, 10.0 + 1e-6);
    }
}

TEST(AudioTail, ASourceCatchingUpSlowlyIsWaitedForWhileItsSoundMoves)
{
    // A starved machine hands the last second on a little at a time, the whole of it
    // later than the quiet time after the wait began: it is kept while it moves.
    AudioTail tail(nullptr);
    tail.take(block(9.0, 0.1));
    tail.cut(at(10.0));
    // Nine steps, each well within the quiet time, all of them together well past it.
    Feeder feeder(tail, 9.1, 0.1, std::chrono::milliseconds(250));
    EXPECT_TRUE(tail.waitUntilReached(1.0, 20));
    EXPECT_EQ(tail.ending().kind, AudioTail::Ending::Kind::reached);
}

TEST(AudioTail, BuffersStillOnTheirWayKeepTheSourceFromBeingGivenUp)
{
    // The last buffers wait on a busy queue for longer than the quiet time.
    AudioTail tail(nullptr);
    tail.take(block(9.0, 0.5));
    tail.cut(at(10.0));
    tail.announce();
    std::atomic<bool> deliver { false };
    std::thread queue([&] {
        while (!deliver)
            std::this_thread::yield();
        tail.landed();
        tail.take(block(9.5, 0.5));
    });
    std::thread late([&] {
        // Well past the quiet time below.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        deliver = true;
    });
    EXPECT_TRUE(tail.waitUntilReached(0.5, 20));
    late.join();
    queue.join();
    EXPECT_EQ(tail.ending().kind, AudioTail::Ending::Kind::reached);
}
