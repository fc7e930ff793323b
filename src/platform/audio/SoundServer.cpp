#include "platform/audio/SoundServer.h"

#include "platform/audio/AudioClock.h"
#include "platform/audio/SoundConnection.h"
#include "platform/tasks/Uptime.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::audio
{

namespace
{

QString channelName(pa_channel_position_t position)
{
    const char* name = pa_channel_position_to_string(position);
    return name ? QString::fromUtf8(name) : QStringLiteral("unknown");
}

struct SourceList {
    SoundConnection* connection = nullptr;
    std::vector<AudioSource> sources;
    bool done = false;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* list = static_cast<SourceList*>(userdata);
    if (eol != 0) {
        list->done = true;
        list->connection->signal();
        return;
    }
    if (!info)
        return;
    AudioSource source;
    source.name = QString::fromUtf8(info->name);
    source.description = QString::fromUtf8(info->description ? info->description : info->name);
    source.channels = info->sample_spec.channels;
    source.sampleRate = int(info->sample_spec.rate);
    for (int i = 0; i < int(info->channel_map.channels) && i < int(PA_CHANNELS_MAX); ++i)
        source.channelMap << channelName(info->channel_map.map[i]);
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    list->sources.push_back(std::move(source));
}

struct ServerNames {
    SoundConnection* connection = nullptr;
    QString defaultSource;
    QString defaultSink;
    bool done = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* names = static_cast<ServerNames*>(userdata);
    if (info) {
        names->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        names->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    }
    names->done = true;
    names->connection->signal();
}

std::expected<ServerNames, QString> serverNames()
{
    SoundConnection connection;
    if (auto connected = connection.connect(QStringLiteral("Kivo")); !connected)
        return std::unexpected(connected.error());
    ServerNames names;
    names.connection = &connection;
    SoundConnection::Locked lock(connection.loop());
    if (!connection.waitFor(
            pa_context_get_server_info(connection.context(), onServerInfo, &names), [&] { return names.done; }))
        return std::unexpected(QStringLiteral("The sound server did not say which devices it uses."));
    return names;
}

} // namespace

namespace SoundServer
{

std::expected<std::vector<AudioSource>, QString> sources()
{
    SoundConnection connection;
    if (auto connected = connection.connect(QStringLiteral("Kivo")); !connected)
        return std::unexpected(connected.error());
    SourceList list;
    list.connection = &connection;
    SoundConnection::Locked lock(connection.loop());
    if (!connection.waitFor(
            pa_context_get_source_info_list(connection.context(), onSourceInfo, &list), [&] { return list.done; }))
        return std::unexpected(QStringLiteral("The sound server did not list its sources."));
    return std::move(list.sources);
}

std::expected<QString, QString> defaultSourceName()
{
    auto names = serverNames();
    if (!names)
        return std::unexpected(names.error());
    if (names->defaultSource.isEmpty())
        return std::unexpected(QStringLiteral("The sound server has no default input."));
    return names->defaultSource;
}

std::expected<QString, QString> defaultSinkMonitorName()
{
    auto names = serverNames();
    if (!names)
        return std::unexpected(names.error());
    if (names->defaultSink.isEmpty())
        return std::unexpected(QStringLiteral("The sound server has no default output."));
    return names->defaultSink + QStringLiteral(".monitor");
}

} // namespace SoundServer

struct AudioStream::State {
    SoundConnection connection;
    pa_stream* stream = nullptr;
    Delivery delivery;
    std::function<void()> onFailure;
    QString sourceName;
    int channels = 0;
    int sampleRate = 0;
    std::atomic<bool> failed { false };
    std::atomic<bool> stopped { false };

    ~State()
    {
        if (stream && connection.loop()) {
            SoundConnection::Locked lock(connection.loop());
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    static void onStreamState(pa_stream* stream, void* self)
    {
        auto* state = static_cast<State*>(self);
        const pa_stream_state_t streamState = pa_stream_get_state(stream);
        if ((streamState == PA_STREAM_FAILED || streamState == PA_STREAM_TERMINATED) && !state->stopped
            && !state->failed.exchange(true) && state->onFailure)
            state->onFailure();
        state->connection.signal();
    }

    // Each block is stamped from the server's timing reports rather than from "now
    // minus latency" at its arrival: a record stream's reported latency is
    // interpolated and settles over a second or more (a monitor's by most of a
    // second), while the reports themselves place the stream on the clock at once.
    // Blocks read before the first usable report are held back until it comes.
    AudioClock clock { 48000 };
    int64_t position = 0; // stream position, in sample frames, of the next block read
    std::vector<float> held; // blocks read before the clock had an origin
    int64_t heldPosition = 0;
    std::vector<float> scratch; // a block with samples repeated before it
    int64_t askedAt = -1; // stream position at the last timing request
    // Held blocks wait at most this long for a timing report before they go out
    // stamped from the stream's latency (a server that never reports).
    static constexpr double kHoldSeconds = 3.0;

    void askTiming()
    {
        askedAt = position;
        if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    // The uptime of stream position 0 by the latest timing report: the position
    // being captured now is the server's write index plus what the source still
    // holds and the time the report travelled, less what a monitored output has
    // yet to play.
    static void onLatencyUpdate(pa_stream* stream, void* self)
    {
        auto* state = static_cast<State*>(self);
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        // Before any sample was written the report says nothing of the stream's
        // place: a source that has not started yet reports no latency at all.
        if (!info || info->write_index_corrupt || info->write_index <= 0)
            return;
        const double bytesPerSecond = double(state->sampleRate) * double(state->channels) * double(sizeof(float));
        const double capturing = double(info->write_index) / bytesPerSecond
            + (double(info->transport_usec) + double(info->source_usec) - double(info->sink_usec)) * 1e-6;
        state->clock.report(tasks::uptimeSeconds() - capturing);
        state->releaseHeld();
    }

    void releaseHeld()
    {
        if (held.empty() || !clock.hasOrigin())
            return;
        std::vector<float> blocks = std::move(held);
        held.clear();
        hand(blocks.data(), int64_t(blocks.size()) / channels, heldPosition);
    }

    // Hands one block on at its place on the clock.
    void hand(const float* data, int64_t frames, int64_t at)
    {
        const AudioClock::Placement placed = clock.place(at, frames);
        const int64_t kept = frames - placed.skip;
        if (kept <= 0 || stopped)
            return;
        const float* first = data + placed.skip * channels;
        Block block;
        block.interleaved = first;
        if (placed.repeat > 0) {
            scratch.resize(size_t(placed.repeat + kept) * size_t(channels));
            for (int64_t i = 0; i < placed.repeat; ++i)
                std::copy(first, first + channels, scratch.begin() + i * channels);
            std::copy(first, first + kept * channels, scratch.begin() + placed.repeat * channels);
            block.interleaved = scratch.data();
        }
        block.frameCount = int(kept + placed.repeat);
        block.channels = channels;
        block.sampleRate = sampleRate;
        block.captureUptime = placed.uptime;
        // A monitor has its output's sound before that sound is played (by the
        // output's latency); it is handed on once its time has come, as a
        // microphone's would be, so that what a stop cuts off was never handed on.
        const double now = tasks::uptimeSeconds();
        if (notYet.empty() && block.captureUptime + double(block.frameCount) / sampleRate <= now) {
            delivery(block);
            return;
        }
        notYet.push_back(
            { std::vector<float>(block.interleaved, block.interleaved + size_t(block.frameCount) * size_t(channels)),
                block.captureUptime });
        releaseDue(now);
    }

    struct Early {
        std::vector<float> samples;
        double uptime = 0;
    };
    std::deque<Early> notYet; // blocks whose time has not come, in order

    void releaseDue(double now)
    {
        while (!notYet.empty() && !stopped) {
            const Early& first = notYet.front();
            const int frames = int(first.samples.size() / size_t(channels));
            if (first.uptime + double(frames) / sampleRate > now)
                return;
            Block block;
            block.interleaved = first.samples.data();
            block.frameCount = frames;
            block.channels = channels;
            block.sampleRate = sampleRate;
            block.captureUptime = first.uptime;
            delivery(block);
            notYet.pop_front();
        }
    }

    static void onOverflow(pa_stream*, void* self)
    {
        auto* state = static_cast<State*>(self);
        // Samples were lost: the place of the ones after them is measured afresh.
        state->clock.restart();
        state->askTiming();
    }

    static void onRead(pa_stream* stream, size_t, void* self)
    {
        auto* state = static_cast<State*>(self);
        const size_t frameBytes = size_t(state->channels) * sizeof(float);
        if (frameBytes == 0)
            return;
        state->releaseDue(tasks::uptimeSeconds());
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const int64_t frames = int64_t(bytes / frameBytes);
            const int64_t at = state->position;
            state->position += frames;
            if (!state->clock.hasOrigin()) {
                if (state->askedAt < 0)
                    state->askTiming();
                if (state->held.empty())
                    state->heldPosition = at;
                // A hole (no data) still takes its time; it is held as silence.
                const size_t count = size_t(frames) * size_t(state->channels);
                if (data)
                    state->held.insert(
                        state->held.end(), static_cast<const float*>(data), static_cast<const float*>(data) + count);
                else
                    state->held.resize(state->held.size() + count, 0.0f);
                if (double(state->position - state->heldPosition) > kHoldSeconds * state->sampleRate) {
                    // The latency of a record stream is the age of the oldest sample
                    // not yet read, the first one of this block.
                    pa_usec_t latency = 0;
                    int negative = 0;
                    double age = 0;
                    if (pa_stream_get_latency(stream, &latency, &negative) == 0)
                        age = negative ? 0 : double(latency) * 1e-6;
                    state->clock.report(tasks::uptimeSeconds() - age - double(at) / state->sampleRate);
                    state->releaseHeld();
                }
                pa_stream_drop(stream);
                continue;
            }
            // A hole carries no samples; its time still passes.
            if (data && frames > 0)
                state->hand(static_cast<const float*>(data), frames, at);
            pa_stream_drop(stream);
            // Fresh reports keep the clock close to the server's; the automatic
            // ones thin out to one every 1.5 s.
            if (double(state->position - state->askedAt) > kTimingInterval * state->sampleRate)
                state->askTiming();
        }
    }
    static constexpr double kTimingInterval = 0.25; // seconds of sound between timing requests
};

AudioStream::AudioStream(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

AudioStream::~AudioStream()
{
    stop();
}

std::expected<std::unique_ptr<AudioStream>, QString> AudioStream::open(const Options& options, Delivery delivery)
{
    if (options.sampleRate <= 0 || options.sampleRate > 384000 || options.channels < 0
        || options.channels > int(PA_CHANNELS_MAX) || options.framesPerBlock <= 0)
        return std::unexpected(QStringLiteral("The sound format asked for is not one the server can record."));
    auto state = std::make_unique<State>();
    state->delivery = std::move(delivery);
    if (auto connected = state->connection.connect(options.streamName); !connected)
        return std::unexpected(connected.error());

    // The source's own channel layout, so that an array microphone arrives with all
    // its capsules instead of folded by the server.
    SourceList list;
    list.connection = &state->connection;
    QString sourceName = options.sourceName;
    {
        SoundConnection::Locked lock(state->connection.loop());
        pa_operation* operation = sourceName.isEmpty()
            ? pa_context_get_source_info_by_name(state->connection.context(), "@DEFAULT_SOURCE@", onSourceInfo, &list)
            : pa_context_get_source_info_by_name(
                state->connection.context(), sourceName.toUtf8().constData(), onSourceInfo, &list);
        state->connection.waitFor(operation, [&] { return list.done; });
    }
    if (list.sources.empty())
        return std::unexpected(sourceName.isEmpty()
                ? QStringLiteral("The sound server has no input to record.")
                : QStringLiteral("The sound source \"%1\" is not connected.").arg(sourceName));
    const AudioSource& source = list.sources.front();
    state->sourceName = source.name;
    state->channels = options.channels > 0 ? options.channels : source.channels;
    state->sampleRate = options.sampleRate;
    state->clock = AudioClock(options.sampleRate);
    if (state->channels <= 0 || state->channels > int(PA_CHANNELS_MAX))
        return std::unexpected(QStringLiteral("The sound source \"%1\" has no channels.").arg(source.name));

    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(state->sampleRate);
    spec.channels = uint8_t(state->channels);
    pa_channel_map map {};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    SoundConnection::Locked lock(state->connection.loop());
    state->stream = pa_stream_new(state->connection.context(), options.streamName.toUtf8().constData(), &spec, &map);
    if (!state->stream)
        return std::unexpected(QStringLiteral("The sound server refused a recording stream."));
    pa_stream_set_state_callback(state->stream, &State::onStreamState, state.get());
    pa_stream_set_read_callback(state->stream, &State::onRead, state.get());
    pa_stream_set_overflow_callback(state->stream, &State::onOverflow, state.get());
    pa_stream_set_latency_update_callback(state->stream, &State::onLatencyUpdate, state.get());
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(options.framesPerBlock) * uint32_t(state->channels) * uint32_t(sizeof(float));
    const auto flags = pa_stream_flags_t(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(state->stream, source.name.toUtf8().constData(), &attributes, flags) < 0)
        return std::unexpected(QStringLiteral("The sound source \"%1\" could not be recorded.").arg(source.name));
    const auto deadline = std::chrono::steady_clock::now() + SoundConnection::kTimeout;
    for (;;) {
        const pa_stream_state_t streamState = pa_stream_get_state(state->stream);
        if (streamState == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(streamState) || std::chrono::steady_clock::now() > deadline) {
            return std::unexpected(QStringLiteral("The sound source \"%1\" could not be recorded.").arg(source.name));
        }
        state->connection.waitBriefly();
    }
    state->failed = false;
    state->onFailure = options.onFailure;
    return std::unique_ptr<AudioStream>(new AudioStream(std::move(state)));
}

void AudioStream::stop()
{
    if (!state_ || state_->stopped.exchange(true))
        return;
    {
        SoundConnection::Locked lock(state_->connection.loop());
        if (state_->stream) {
            pa_stream_set_read_callback(state_->stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(state_->stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(state_->stream, nullptr, nullptr);
            pa_stream_set_state_callback(state_->stream, nullptr, nullptr);
            pa_stream_disconnect(state_->stream);
            pa_stream_unref(state_->stream);
            state_->stream = nullptr;
        }
    }
    // The loop's thread stops here, so no delivery can still be running afterwards.
    pa_threaded_mainloop_stop(state_->connection.loop());
}

int AudioStream::channels() const
{
    return state_->channels;
}
int AudioStream::sampleRate() const
{
    return state_->sampleRate;
}
const QString& AudioStream::sourceName() const
{
    return state_->sourceName;
}
bool AudioStream::failed() const
{
    return state_->failed;
}

} // namespace platform::audio
