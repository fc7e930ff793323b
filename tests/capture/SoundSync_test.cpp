// kivo-test-needs: display pulse
//
// The sound of a recording in step with its picture: tones played at known times
// into the computer's sound and into a microphone land where the picture puts them,
// and every sound track ends with the picture.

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

namespace
{

constexpr int kRate = 48000;
constexpr double kToneSeconds = 0.15;
constexpr float kToneLevel = 0.5f;

// Plays into one sink of the test's sound server: silence, and a tone when asked.
// The player learns when each of its samples was played from the server's timing
// reports: the sample being played when a report is made is the stream's read
// index less what the sink holds, plus the time the report took to arrive.
class TonePlayer
{
public:
    TonePlayer(const char* sink, double hz)
        : hz(hz)
    {
        loop = pa_threaded_mainloop_new();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Kivo test tones");
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(loop);
        pa_threaded_mainloop_lock(loop);
        for (int i = 0; i < 500 && pa_context_get_state(context) != PA_CONTEXT_READY; ++i)
            waitBriefly();
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, kRate, 1 };
        stream = pa_stream_new(context, "tones", &spec, nullptr);
        pa_stream_set_write_callback(stream, &TonePlayer::onWrite, this);
        pa_stream_set_latency_update_callback(stream, &TonePlayer::onTiming, this);
        pa_stream_set_underflow_callback(stream, &TonePlayer::onUnderrun, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(kRate / 4 * sizeof(float)); // 250 ms: seldom dry on a busy machine
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        pa_stream_connect_playback(stream, sink, &attributes,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE), nullptr, nullptr);
        for (int i = 0; i < 500 && pa_stream_get_state(stream) != PA_STREAM_READY; ++i)
            waitBriefly();
        ready = pa_stream_get_state(stream) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop);
    }
    ~TonePlayer()
    {
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_free(loop);
    }

    bool ready = false;

    // A tone starting with the next samples written; its stream position.
    int64_t play()
    {
        pa_threaded_mainloop_lock(loop);
        const int64_t at = written;
        tones.push_back(at);
        pa_threaded_mainloop_unlock(loop);
        return at;
    }

    // When sample `position` plays by the latest report; none yet.
    std::optional<double> expected(int64_t position)
    {
        pa_threaded_mainloop_lock(loop);
        std::optional<double> at;
        if (!reports.empty())
            at = reports.back().origin + double(position) / kRate;
        pa_threaded_mainloop_unlock(loop);
        return at;
    }

    // When sample `position` played, by the median of the reports made in the
    // tenth of a second after it played; none before they came, or when the player
    // ran dry meanwhile, which moves every later sample.
    std::optional<double> playedAt(int64_t position)
    {
        pa_threaded_mainloop_lock(loop);
        std::vector<double> origins;
        for (const Report& report : reports)
            if (report.played >= position + kRate / 50 && report.played <= position + kRate / 8)
                origins.push_back(report.origin);
        const bool dry = std::any_of(underruns.begin(), underruns.end(),
            [&](int64_t at) { return at > position && at <= position + kRate / 2; });
        pa_threaded_mainloop_unlock(loop);
        if (origins.empty() || dry)
            return std::nullopt;
        std::sort(origins.begin(), origins.end());
        return origins[origins.size() / 2] + double(position) / kRate;
    }

private:
    struct Report {
        int64_t played; // samples the sink has taken
        double origin; // the uptime at which sample 0 played
    };

    void waitBriefly()
    {
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pa_threaded_mainloop_lock(loop);
    }

    static void onWrite(pa_stream* stream, size_t bytes, void* self)
    {
        auto* player = static_cast<TonePlayer*>(self);
        std::vector<float> samples(bytes / sizeof(float), 0.0f);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int64_t p = player->written + int64_t(i);
            for (int64_t start : player->tones)
                if (p >= start && p < start + int64_t(kToneSeconds * kRate))
                    samples[i] = kToneLevel * float(std::sin(2 * M_PI * player->hz * double(p - start) / kRate));
        }
        pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        player->written += int64_t(samples.size());
        if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    static void onUnderrun(pa_stream*, void* self)
    {
        auto* player = static_cast<TonePlayer*>(self);
        player->underruns.push_back(player->written);
    }

    static void onTiming(pa_stream* stream, void* self)
    {
        auto* player = static_cast<TonePlayer*>(self);
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        if (!info || info->read_index_corrupt || info->read_index <= 0)
            return;
        const double now = platform::tasks::uptimeSeconds();
        const int64_t played = info->read_index / int64_t(sizeof(float));
        const double playing = double(played) / kRate + (double(info->transport_usec) - double(info->sink_usec)) * 1e-6;
        player->reports.push_back({ played, now - playing });
    }

    double hz;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int64_t written = 0; // on the loop's thread, or under its lock
    std::vector<int64_t> tones;
    std::vector<Report> reports;
    std::vector<int64_t> underruns; // what had been written when the player ran dry
};

// Where the first frame of the movie was captured, on the uptime clock, as the
// picture shows it: a flash painted between `before` and `after` first shows in the
// frame at `shownAt` (movie seconds) and not in the one at `notYet`. Each flash
// narrows the span the first frame can lie in.
struct PictureClock {
    double earliest = -1e9;
    double latest = 1e9;
    void flash(double before, double after, double notYet, double shownAt)
    {
        // The grab is stamped just before it reads the screen; it takes well under 2 ms.
        constexpr double kGrab = 0.002;
        earliest = std::max(earliest, before - kGrab - shownAt);
        latest = std::min(latest, after - notYet);
    }
};

// The onsets of tones in one track (movie seconds): each loud sample that follows
// at least 0.2 s without one. A tone is loud within its first tenth of a millisecond.
std::vector<double> onsets(const MovieReader::AudioTrackSamples& track)
{
    std::vector<double> found;
    int64_t lastLoud = -kRate;
    for (int64_t i = 0; i < track.frameCount(); ++i) {
        if (std::abs(track.samples[size_t(i * track.channels)]) <= kToneLevel / 2)
            continue;
        if (i - lastLoud > kRate / 5)
            found.push_back(track.start.seconds() + double(i) / kRate);
        lastLoud = i;
    }
    return found;
}

void loadModule(const QStringList& args)
{
    QByteArray out;
    ASSERT_EQ(kivo::test::runProgram(QStringLiteral("pactl"), QStringList { "load-module" } + args, &out), 0)
        << out.data();
}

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

    struct Played {
        int64_t computer, mic;
        double before, after;
    };
    std::vector<Played> played;
    for (int i = 0; i < 5; ++i) {
        Played p {};
        p.computer = computer.play();
        p.mic = mic.play();
        // The flash goes up when the tone is due to play; where they truly fall on
        // the clock is measured for each on its own.
        const auto due = computer.expected(p.computer);
        ASSERT_TRUE(due.has_value());
        while (platform::tasks::uptimeSeconds() < *due)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        p.before = platform::tasks::uptimeSeconds();
        scene.paint(flash, colours[i]);
        p.after = platform::tasks::uptimeSeconds();
        played.push_back(p);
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
