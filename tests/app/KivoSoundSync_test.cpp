// kivo-test-needs: display dbus pulse
//
// The kivo program's own recordings keep their sound with their picture: tones played
// at known times into a microphone and into the computer's sound land in the movie
// where its picture puts them, right after the start and ten seconds on.

#include "../capture/TonePlayer.h"
#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using kivo::test::kEventCeiling;
using namespace capture_test;
using namespace capture_test::tones;
using kivo::test::waitUntil;
using platform::media::MovieReader;

TEST(KivoSoundSync, TonesLandWhereThePictureShowsThemAtTheStartAndTenSecondsOn)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    loadModule({ "module-null-sink", "sink_name=micsink" });
    loadModule({ "module-remap-source", "source_name=tonemic", "master=micsink.monitor" });
    setCaptureDefaults(false, true);
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("systemAudio"), true);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("tonemic"));
    d.set(QStringLiteral("captureFrameRate"), 60);
    d.set(QStringLiteral("countdown"), false);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");

    TonePlayer computer("nullsink", 1000);
    TonePlayer mic("micsink", 1500);
    ASSERT_TRUE(computer.ready && mic.ready);
    XScene scene;
    const QRect area(100, 100, 160, 120);
    const xcb_window_t flash = scene.window(area, Qt::black);
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan };
    constexpr int kTones = 6;

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
    // Rolling once the recording has its first frame and so its id.
    QString movie;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            const QStringList ids = QDir(folder).entryList({ "*.id.json" }, QDir::Files);
            if (ids.isEmpty())
                return false;
            movie = folder + "/" + ids.front().chopped(QStringLiteral(".id.json").size()) + ".mov";
            return true;
        },
        kEventCeiling))
        << output.constData();
    const double rolling = platform::tasks::uptimeSeconds();
    ASSERT_TRUE(
        waitUntil([&] { return computer.expected(0).has_value() && mic.expected(0).has_value(); }, kEventCeiling));

    std::vector<Played> played;
    for (int i = 0; i < kTones; ++i) {
        // Three tones just after the start, three once ten seconds have rolled.
        if (i == kTones / 2) {
            ASSERT_TRUE(waitUntil([&] { return platform::tasks::uptimeSeconds() > rolling + 10.5; }, kEventCeiling));
        }
        const auto p = playWithFlash(computer, mic, [&] { scene.paint(flash, colours[i]); });
        ASSERT_TRUE(p.has_value());
        played.push_back(*p);
        // Apart by a share of a frame each time, so the flashes fall at different
        // points between two frames.
        spin(600 + 7 * i);
    }
    spin(300);
    ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
    // The raw movie is closed before the staging starts.
    const QString staged = QString(movie).replace(".mov", ".staged.mov");
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            return QFileInfo::exists(staged);
        },
        300000))
        << output.constData();
    program.kill();
    program.waitForFinished();

    // The picture's clock from the frames that first show each flash; only the flash's
    // pixel of each full-screen frame is kept. Each tone is measured against its own
    // flash: on a busy machine the time between stamping a picture and the X server
    // reading the screen varies from picture to picture, so the flashes together can
    // disagree by more than one of them is uncertain.
    auto reader = MovieReader::open(movie);
    ASSERT_TRUE(reader.has_value());
    PictureClock picture;
    std::vector<PictureClock> flashes(kTones);
    // A flash no picture showed (a machine so busy that no grab fell while it stood) leaves
    // its tone unmeasured; the next flash's colour says it was missed.
    std::vector<bool> shown(kTones, false);
    {
        double previous = -1;
        int next = 0;
        while (next < kTones) {
            auto frame = (*reader)->nextVideoFrame();
            ASSERT_TRUE(frame.has_value());
            if (!frame->has_value())
                break;
            const QImage& image = (*frame)->image;
            for (int j = next; j < kTones && !image.isNull(); ++j) {
                if (!near(image.pixel(area.center()), colours[j]))
                    continue;
                ASSERT_GE(previous, 0);
                const Played& p = played[size_t(j)];
                picture.flash(p.before, p.after, previous, (*frame)->seconds);
                flashes[size_t(j)].flash(p.before, p.after, previous, (*frame)->seconds);
                shown[size_t(j)] = true;
                next = j + 1;
                break;
            }
            previous = (*frame)->seconds;
        }
    }
    for (int i = 0; i < kTones; ++i)
        if (!shown[size_t(i)])
            std::printf("flash %d is in no picture of the movie; its tone is not measured\n", i);
    std::printf("the flashes together put the first picture within %.1f ms (negative: they disagree)\n",
        (picture.latest - picture.earliest) * 1000);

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
        int early = 0, late = 0;
        for (size_t i = 0; i < played.size(); ++i) {
            const auto at = track.player->playedAt(played[i].*track.position);
            if (!at || !shown[i])
                continue; // the player itself stumbled over this one, or no picture showed its flash
            (i < kTones / 2 ? early : late)++;
            // Where the picture puts the tone by its flash, give or take the span the
            // flash leaves, and the 20 ms allowed.
            const PictureClock& flash = flashes[i];
            const double from = *at - flash.latest - 0.02;
            const double to = *at - flash.earliest + 0.02;
            const bool found = std::any_of(heard.begin(), heard.end(), [&](double t) { return t >= from && t <= to; });
            // The raw offset: from the middle of where the flash puts the tone.
            const double due = *at - (flash.earliest + flash.latest) / 2;
            double nearest = 1e9;
            for (double t : heard)
                if (std::abs(t - due) < std::abs(nearest))
                    nearest = t - due;
            std::printf("%s, tone %zu: %+.1f ms from where the picture puts it (its flash known to %.1f ms)\n",
                track.name, i, nearest * 1000, (flash.latest - flash.earliest) * 1000);
            EXPECT_TRUE(found) << "tone " << i << " is " << nearest * 1000 << " ms from where the picture puts it";
        }
        EXPECT_GE(early, 2);
        EXPECT_GE(late, 2);
    }
}
