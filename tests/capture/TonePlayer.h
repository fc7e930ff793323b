#pragma once

// Tones played at known times into the test's sound server, and the picture's clock
// read back from flashes in a recorded movie: what the sound-sync tests measure with.

#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <pulse/pulseaudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace capture_test::tones
{

using platform::media::MovieReader;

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

// One tone played on each of two players and a flash put up when the first one's is
// due; where each truly falls is measured on its own (the players' timing reports, the
// clock read on either side of the flash).
struct Played {
    int64_t computer = 0;
    int64_t mic = 0;
    double before = 0;
    double after = 0;
};

// None when the player cannot yet say when its tone plays.
template <typename Flash> std::optional<Played> playWithFlash(TonePlayer& computer, TonePlayer& mic, Flash flash)
{
    Played p;
    p.computer = computer.play();
    p.mic = mic.play();
    const auto due = computer.expected(p.computer);
    if (!due)
        return std::nullopt;
    while (platform::tasks::uptimeSeconds() < *due)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    p.before = platform::tasks::uptimeSeconds();
    flash();
    p.after = platform::tasks::uptimeSeconds();
    return p;
}

// The onsets of tones in one track (movie seconds): each loud sample that follows
// at least 0.2 s without one. A tone is loud within its first tenth of a millisecond.
inline std::vector<double> onsets(const MovieReader::AudioTrackSamples& track)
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

inline void loadModule(const QStringList& args)
{
    QByteArray out;
    ASSERT_EQ(kivo::test::runProgram(QStringLiteral("pactl"), QStringList { "load-module" } + args, &out), 0)
        << out.data();
}

} // namespace capture_test::tones
