#include "support/FixtureKivo.h"

#include "capture/KeystrokeTrack.h"
#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QDir>

using namespace platform::media;

// The sample kivo the render tests stand on: what it holds is what they assume.
TEST(FixtureKivo, HoldsAMovieWithSoundAndItsSidecars)
{
    const kivo::test::FixtureKivo fixture;
    auto kivo = fixture.make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    EXPECT_NEAR(kivo->duration, 7.0 - 1.0 / 30, 1e-9);
    EXPECT_EQ(kivo->track.clicks.size(), 2u);

    auto reader = MovieReader::open(kivo->movieURL);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->audioTrackCount(), 1);
    int frames = 0;
    for (;; ++frames) {
        auto frame = (*reader)->nextVideoFrame();
        ASSERT_TRUE(frame);
        if (!*frame)
            break;
        ASSERT_EQ(kivo::test::FixtureKivo::frameNumber((*frame)->image), frames) << (*frame)->seconds;
    }
    EXPECT_EQ(frames, 210);

    auto keys = KeystrokeTrack::read(kivo->movieURL);
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->events.size(), 1u);
    EXPECT_EQ(keys->events[0].t, 1500);
    auto track = CursorTrack::read(kivo->movieURL);
    ASSERT_TRUE(track);
    EXPECT_EQ(*track, kivo->track);
}
