#include "platform/media/FragmentCut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::media;
using namespace platform::media::detail;

namespace
{

constexpr int kPicture = 0; // 1/90000
constexpr int kSound = 1; // 1/48000

// What reached the muxer, and where the fragments were cut.
struct Muxed {
    int stream = 0;
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
};

struct Fixture {
    std::vector<Muxed> muxed;
    std::vector<size_t> cuts; // muxed.size() at each cut
    FragmentCut cut { MediaTime(1200, 600), { { AVRational { 1, 90000 }, true }, { AVRational { 1, 48000 }, false } },
        [this](AVPacket& p) -> std::expected<void, MediaError> {
            // The muxer's own rule: every stream's decode times rise strictly.
            for (auto it = muxed.rbegin(); it != muxed.rend(); ++it)
                if (it->stream == p.stream_index) {
                    if (p.dts <= it->dts)
                        return std::unexpected(MediaError { MediaError::Reason::encoderError, 22, "Invalid argument" });
                    break;
                }
            muxed.push_back({ p.stream_index, p.pts, p.dts, p.duration });
            return {};
        },
        [this]() -> std::expected<void, MediaError> {
            cuts.push_back(muxed.size());
            return {};
        } };

    // A picture at `ms` milliseconds, or a sound packet of 1024 samples starting at sample `at`.
    FragmentCut::Taken picture(int64_t ms)
    {
        return put(kPicture, ms * 90, 3000);
    }
    FragmentCut::Taken sound(int64_t at) { return put(kSound, at, 1024); }
    // Sound in packets of 1024 samples from `fromMs` up to `toMs`.
    void soundBetween(int64_t fromMs, int64_t toMs)
    {
        for (int64_t at = fromMs * 48; at < toMs * 48; at += 1024)
            EXPECT_EQ(sound(at), FragmentCut::Taken::written);
    }
    FragmentCut::Taken put(int stream, int64_t ts, int64_t duration)
    {
        PacketPtr p(av_packet_alloc());
        EXPECT_EQ(av_new_packet(p.get(), 8), 0);
        p->stream_index = stream;
        p->pts = p->dts = ts;
        p->duration = duration;
        auto taken = cut.write(std::move(p));
        EXPECT_TRUE(taken.has_value()) << (taken ? "" : taken.error().message.toStdString());
        return taken.value_or(FragmentCut::Taken::leftOut);
    }
    std::vector<Muxed> pictures() const
    {
        std::vector<Muxed> out;
        for (const Muxed& m : muxed)
            if (m.stream == kPicture)
                out.push_back(m);
        return out;
    }
};

} // namespace

// Every track reaches the boundary: the fragment is cut there, each stream's last sample
// lasting until its first one past it, and nothing past it goes into that fragment.
TEST(FragmentCut, CutsOnceEveryTrackReachedTheBoundary)
{
    Fixture f;
    for (int64_t ms = 0; ms < 2000; ms += 100)
        f.picture(ms);
    f.soundBetween(0, 1990);
    EXPECT_TRUE(f.cuts.empty());
    f.picture(2050); // the picture past the boundary: the sound is not there yet
    EXPECT_TRUE(f.cuts.empty());
    f.soundBetween(1990, 2100);
    ASSERT_EQ(f.cuts.size(), 1u);
    EXPECT_EQ(f.cut.boundaries(), 2);
    const std::vector<Muxed> first(f.muxed.begin(), f.muxed.begin() + long(f.cuts[0]));
    for (const Muxed& m : first)
        EXPECT_LT(double(m.pts) / (m.stream == kPicture ? 90000 : 48000), 2.0);
    const Muxed last = f.pictures()[19];
    EXPECT_EQ(last.pts, 1900 * 90);
    EXPECT_EQ(last.duration, 150 * 90) << "lasts until the picture at 2.05 s";
}

// Cut on the clock while the picture is behind: the newest picture is held to the
// boundary, the sound goes to the disk as far as it got, and pictures of that fragment
// that come afterwards are left out; a picture of the next one keeps its own time.
TEST(FragmentCut, ACutOnTheClockHoldsTheNewestPictureToTheBoundary)
{
    const struct {
        const char* name;
        int64_t previousMs; // the newest picture before the cut
        int64_t boundaryMs;
        std::vector<int64_t> afterMs; // pictures that come after the cut
        std::vector<bool> kept; // of those
    } cases[] = {
        { "held from 2.000 to 4.000", 2000, 4000, { 3999, 4000, 4033 }, { false, true, true } },
        { "held from 7.217 to 8.000", 7217, 8000, { 7500, 8100, 8133 }, { false, true, true } },
        { "held from 8.483 to 10.000", 8483, 10000, { 9999, 10001, 10034 }, { false, true, true } },
        { "the next picture well past the boundary", 1900, 2000, { 2700 }, { true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Every fragment before this one is cut the ordinary way.
        for (int64_t ms = 0; ms < c.boundaryMs - 2000; ms += 100) {
            f.picture(ms);
            f.soundBetween(ms, ms + 100);
        }
        for (int64_t ms = std::max<int64_t>(0, c.boundaryMs - 2000); ms < c.previousMs; ms += 500)
            f.picture(ms);
        f.picture(c.previousMs);
        f.soundBetween(std::max<int64_t>(0, c.boundaryMs - 2000), c.boundaryMs - 60);
        const size_t cutsBefore = f.cuts.size();
        ASSERT_EQ(f.cut.boundaries() * 2000, c.boundaryMs);

        auto onClock = f.cut.cutOnClock();
        ASSERT_TRUE(onClock);
        EXPECT_EQ(*onClock, FragmentCut::OnClock::cut);
        ASSERT_EQ(f.cuts.size(), cutsBefore + 1);
        EXPECT_EQ(f.cut.cutsOnClock(), 1);
        const Muxed held = f.pictures().back();
        EXPECT_EQ(held.pts, c.previousMs * 90);
        EXPECT_EQ(held.dts + held.duration, c.boundaryMs * 90) << "the held picture lasts to the boundary";
        // The sound up to where it got is in the fragment.
        int64_t soundEnd = 0;
        for (const Muxed& m : f.muxed)
            if (m.stream == kSound)
                soundEnd = m.dts + m.duration;
        EXPECT_GE(soundEnd, (c.boundaryMs - 60) * 48 - 1024);

        for (size_t i = 0; i < c.afterMs.size(); ++i)
            EXPECT_EQ(f.picture(c.afterMs[i]),
                c.kept[i] ? FragmentCut::Taken::written : FragmentCut::Taken::leftOut)
                << c.afterMs[i] << " ms";
        f.soundBetween(c.boundaryMs - 60, c.afterMs.back() + 200);
        ASSERT_TRUE(f.cut.finish());

        // Shown at their own times; decoded from where the held picture ends.
        const std::vector<Muxed> pictures = f.pictures();
        std::vector<int64_t> expected;
        for (size_t i = 0; i < c.afterMs.size(); ++i)
            if (c.kept[i])
                expected.push_back(c.afterMs[i] * 90);
        ASSERT_GE(pictures.size(), expected.size());
        const std::vector<Muxed> after(pictures.end() - long(expected.size()), pictures.end());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].pts, expected[i]);
        EXPECT_EQ(after.front().dts, c.boundaryMs * 90);
        // Only the first picture after the held one starts late; the rest decode as shown.
        for (size_t i = 1; i < after.size(); ++i)
            EXPECT_EQ(after[i].dts, after[i].pts);
        for (size_t i = 1; i < pictures.size(); ++i) {
            EXPECT_GT(pictures[i].pts, pictures[i - 1].pts);
            EXPECT_EQ(pictures[i].dts, pictures[i - 1].dts + pictures[i - 1].duration) << "no gap, no overlap";
        }
    }
}

// A packet whose decode time does not advance is left out rather than handed to a muxer
// that would refuse it and end the movie.
TEST(FragmentCut, APacketThatDoesNotAdvanceIsLeftOut)
{
    Fixture f;
    EXPECT_EQ(f.picture(0), FragmentCut::Taken::written);
    EXPECT_EQ(f.picture(33), FragmentCut::Taken::written);
    EXPECT_EQ(f.picture(33), FragmentCut::Taken::leftOut);
    EXPECT_EQ(f.picture(20), FragmentCut::Taken::leftOut);
    EXPECT_EQ(f.sound(0), FragmentCut::Taken::written);
    EXPECT_EQ(f.sound(0), FragmentCut::Taken::leftOut);
    EXPECT_EQ(f.picture(66), FragmentCut::Taken::written);
    ASSERT_TRUE(f.cut.finish());
    ASSERT_EQ(f.pictures().size(), 3u);
    EXPECT_EQ(f.pictures()[1].duration, 33 * 90);
}

// With no picture of the fragment encoded there is nothing to hold: the clock waits for
// one, and nothing is cut or written meanwhile.
TEST(FragmentCut, ACutOnTheClockWithoutAPictureWaitsForOne)
{
    Fixture f;
    auto onClock = f.cut.cutOnClock();
    ASSERT_TRUE(onClock);
    EXPECT_EQ(*onClock, FragmentCut::OnClock::needsPicture);
    f.picture(0);
    f.soundBetween(0, 2100);
    f.picture(2000); // the first fragment cut the ordinary way
    ASSERT_EQ(f.cuts.size(), 1u);
    f.soundBetween(2100, 4300);
    // The picture at 2.000 waits for its successor, so it is the one held to 4 s.
    onClock = f.cut.cutOnClock();
    ASSERT_TRUE(onClock);
    EXPECT_EQ(*onClock, FragmentCut::OnClock::cut);
    onClock = f.cut.cutOnClock();
    ASSERT_TRUE(onClock);
    EXPECT_EQ(*onClock, FragmentCut::OnClock::needsPicture) << "no picture in the fragment from 4 s";
    EXPECT_EQ(f.cuts.size(), 2u);
}

// A starved encoder that has not brought the movie's first picture when the sound is a
// whole interval past the boundary: the fragment waits for that picture, then goes with
// it held to the boundary. Cut earlier, it would hold sound alone and the movie would
// not play.
TEST(FragmentCut, TheFirstFragmentWaitsForTheMoviesFirstPicture)
{
    Fixture f;
    f.soundBetween(0, 5000);
    EXPECT_TRUE(f.cuts.empty()) << "cut before the movie had a picture";
    EXPECT_EQ(f.picture(0), FragmentCut::Taken::written);
    f.soundBetween(5000, 5100);
    ASSERT_EQ(f.cuts.size(), 1u);
    const std::vector<Muxed> first(f.muxed.begin(), f.muxed.begin() + long(f.cuts[0]));
    std::vector<Muxed> pictures;
    for (const Muxed& m : first)
        if (m.stream == kPicture)
            pictures.push_back(m);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].pts, 0);
    EXPECT_EQ(pictures[0].duration, 2000 * 90) << "held to the boundary";
    for (const Muxed& m : first)
        EXPECT_LT(double(m.pts) / (m.stream == kPicture ? 90000 : 48000), 2.0);
    // A picture of the fragment already on disk is left out; one of the next keeps its time.
    EXPECT_EQ(f.picture(1500), FragmentCut::Taken::leftOut);
    EXPECT_EQ(f.picture(2100), FragmentCut::Taken::written);
}
