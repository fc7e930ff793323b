// kivo-test-needs: display pulse
//
// The sound of a recording in step with its picture: tones played at known times
// into the computer's sound and into a microphone land where the picture puts them,
// and every sound track ends with the picture.

#include "TonePlayer.h"
#include "XScene.h"

#include "capture/CaptureSession.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace capture_test;
using kivo::test::freshFolder;
using platform::media::MovieReader;
using namespace capture_test::tones;

namespace
{

class SoundSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        KIVO_REQUIRE_SOUND_SERVER();
        setCaptureDefaults(false, true);
        platform::Defaults::standard().set(QStringLiteral("systemAudio"), true);
    }
    void TearDown() override { platform::Defaults::standard().remove(QStringLiteral("micDeviceUID")); }
};

} // namespace

TEST_F(SoundSync, TonesLandWhereThePictureShowsThemPlayed)
{
    // A microphone that hears what is played into its own sink, as a monitor would.
    loadModule({ "module-null-sink", "sink_name=micsink" });
    loadModule({ "module-remap-source", "source_name=tonemic", "master=micsink.monitor" });
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("tonemic"));
    d.set(QStringLiteral("captureFrameRate"), 60);

    TonePlayer computer("nullsink", 1000);
    TonePlayer mic("micsink", 1500);
    ASSERT_TRUE(computer.ready && mic.ready);
    XScene scene;
    const QRect area(100, 100, 160, 120);
    const xcb_window_t flash = scene.window(area, Qt::black);
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta };

    // The recording starts while the sinks still settle: a fresh null sink holds two
    // seconds of sound before it takes any from a new player.
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(area)), folder, {});
    ASSERT_TRUE(movie.has_value());
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return computer.expected(0).has_value() && mic.expected(0).has_value(); }, 15000));
    spin(300);

    std::vector<Played> played;
    for (int i = 0; i < 5; ++i) {
        const auto p = playWithFlash(computer, mic, [&] { scene.paint(flash, colours[i]); });
        ASSERT_TRUE(p.has_value());
        played.push_back(*p);
        // Apart by a share of a frame each time, so that the flashes fall at
        // different points between two frames.
        spin(600 + 7 * i);
    }
    spin(300);
    ASSERT_EQ(session->stop().kind(), CaptureSession::Outcome::Kind::cut);

    // The picture's clock, from the frames that first show each flash.
    const auto frames = readFrames(*movie);
    ASSERT_GE(frames.size(), 60u);
    PictureClock picture;
    for (size_t i = 0; i < played.size(); ++i) {
        size_t f = 1;
        while (f < frames.size() && !near(frames[f].image.pixel(80, 60), colours[i]))
            ++f;
        ASSERT_LT(f, frames.size()) << "flash " << i << " is not in the movie";
        picture.flash(played[i].before, played[i].after, frames[f - 1].seconds, frames[f].seconds);
    }
    ASSERT_LE(picture.earliest, picture.latest) << "the flashes disagree on where the picture starts";
    EXPECT_LT(picture.latest - picture.earliest, 0.021);

    auto reader = MovieReader::open(*movie);
    ASSERT_TRUE(reader.has_value());
    ASSERT_EQ((*reader)->audioTrackCount(), 2);
    struct Track {
        const char* name;
        int index;
        TonePlayer* player;
        int64_t Played::*position;
    } tracks[] = { { "microphone", 0, &mic, &Played::mic }, { "computer's sound", 1, &computer, &Played::computer } };
    for (const Track& track : tracks) {
        SCOPED_TRACE(track.name);
        const auto samples = (*reader)->readAudio(track.index, { kRate, 1 });
        ASSERT_TRUE(samples.has_value());
        const std::vector<double> heard = onsets(*samples);
        int checked = 0;
        for (size_t i = 0; i < played.size(); ++i) {
            const auto at = track.player->playedAt(played[i].*track.position);
            if (!at)
                continue; // the player itself stumbled over this one
            ++checked;
            // Where the picture puts the tone, give or take the span it leaves.
            const double from = *at - picture.latest - 0.02;
            const double to = *at - picture.earliest + 0.02;
            const bool found = std::any_of(heard.begin(), heard.end(), [&](double t) { return t >= from && t <= to; });
            double nearest = 1e9;
            for (double t : heard)
                if (std::abs(t - (*at - picture.earliest)) < std::abs(nearest))
                    nearest = t - (*at - picture.earliest);
            EXPECT_TRUE(found) << "tone " << i << " is " << nearest * 1000 << " ms from where the picture puts it";
        }
        EXPECT_GE(checked, 3);
        EXPECT_EQ(heard.size(), played.size());
    }
}

TEST_F(SoundSync, EverySoundTrackEndsWithThePicture)
{
    // The sine source hands its sound over two seconds at a time.
    platform::Defaults::standard().set(QStringLiteral("micDeviceUID"), QStringLiteral("sine"));
    TonePlayer computer("nullsink", 1000);
    ASSERT_TRUE(computer.ready);
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
    ASSERT_TRUE(movie.has_value());
    spin(1500);
    computer.play();
    spin(1200);
    ASSERT_EQ(session->stop().kind(), CaptureSession::Outcome::Kind::cut);

    const auto frames = readFrames(*movie);
    ASSERT_FALSE(frames.empty());
    const double frame = 1.0 / 30;
    const double pictureEnd = frames.back().seconds + frame;
    auto reader = MovieReader::open(*movie);
    ASSERT_TRUE(reader.has_value());
    ASSERT_EQ((*reader)->audioTrackCount(), 2);
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track == 0 ? "microphone" : "computer's sound");
        const auto samples = (*reader)->readAudio(track, { kRate, 1 });
        ASSERT_TRUE(samples.has_value());
        const double end = samples->start.seconds() + double(samples->frameCount()) / kRate;
        EXPECT_NEAR(end, pictureEnd, frame);
    }
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_NEAR(info->durationSeconds, pictureEnd, frame);
}
