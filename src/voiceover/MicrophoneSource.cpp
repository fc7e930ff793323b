#include "voiceover/MicrophoneSource.h"

#include "platform/audio/SoundServer.h"
#include "platform/tasks/Uptime.h"

#include <mutex>

using platform::audio::AudioStream;

struct MicrophoneSource::State {
    std::mutex lock;
    std::shared_ptr<AudioStream> engine;
    quint64 generation = 0; // of the running engine, so a late report of an old one is ignored
    Trouble troubleHandler;
    std::optional<std::pair<std::optional<InputFormat>, double>> lastProbe; // format, when
};

namespace
{

constexpr double kProbeCacheSeconds = 1.0;

bool usable(const std::optional<InputFormat>& format)
{
    return format && format->sampleRate > 0 && format->channels != 0;
}

} // namespace

MicrophoneSource::MicrophoneSource(Probe probe, Clock clock)
    : state_(std::make_shared<State>())
    , probe_(probe ? std::move(probe) : Probe(&MicrophoneSource::probeDefaultInput))
    , clock_(clock ? std::move(clock) : Clock(&platform::tasks::uptimeSeconds))
{
}

MicrophoneSource::~MicrophoneSource()
{
    if (auto work = stop())
        work();
}

std::optional<InputFormat> MicrophoneSource::probeDefaultInput()
{
    const auto name = platform::audio::SoundServer::defaultSourceName();
    const auto sources = platform::audio::SoundServer::sources();
    if (!name || !sources)
        return std::nullopt;
    for (const auto& source : *sources) {
        if (source.name == *name)
            return InputFormat { double(source.sampleRate), source.channels };
    }
    return std::nullopt;
}

std::optional<InputFormat> MicrophoneSource::format()
{
    std::optional<InputFormat> found;
    {
        std::unique_lock guard(state_->lock);
        if (state_->engine) {
            found = InputFormat { double(state_->engine->sampleRate()), state_->engine->channels() };
        } else if (state_->lastProbe && clock_() - state_->lastProbe->second < kProbeCacheSeconds) {
            found = state_->lastProbe->first;
        } else {
            guard.unlock();
            found = probe_();
            guard.lock();
            state_->lastProbe = std::make_pair(found, clock_());
        }
    }
    return usable(found) ? found : std::nullopt;
}

double MicrophoneSource::inputLatency()
{
    // The stream stamps every block with the time its first sample was captured,
    // the server's latency already taken off, so there is nothing left to subtract.
    return 0;
}

std::expected<void, VoiceoverFailure> MicrophoneSource::start(Delivering delivering, Trouble trouble)
{
    const auto name = platform::audio::SoundServer::defaultSourceName();
    const std::optional<InputFormat> input = probe_();
    if (!name || !usable(input))
        return std::unexpected(VoiceoverFailure::noInputDevice());

    quint64 generation = 0;
    {
        std::lock_guard guard(state_->lock);
        generation = ++state_->generation;
        state_->troubleHandler = trouble;
    }
    std::weak_ptr<State> weak = state_;
    AudioStream::Options options;
    options.sourceName = *name;
    options.sampleRate = int(input->sampleRate);
    options.channels = 0;
    options.framesPerBlock = 4096;
    options.streamName = QStringLiteral("Kivo voiceover");
    options.onFailure = [weak, generation] {
        const auto state = weak.lock();
        if (!state)
            return;
        Trouble handler;
        {
            std::lock_guard guard(state->lock);
            if (state->generation != generation || !state->engine)
                return;
            handler = state->troubleHandler;
        }
        if (handler)
            handler(QStringLiteral("The input Kivo was recording from went away"));
    };
    auto opened = AudioStream::open(options, [delivering](const AudioStream::Block& block) {
        AudioSampleBuffer buffer;
        buffer.channels = block.channels;
        buffer.sampleRate = block.sampleRate;
        buffer.samples.assign(block.interleaved, block.interleaved + size_t(block.frameCount) * size_t(block.channels));
        buffer.presentationTime = platform::media::MediaTime::fromSeconds(block.captureUptime, kUptimeTimescale);
        delivering(buffer);
    });
    if (!opened) {
        std::lock_guard guard(state_->lock);
        state_->troubleHandler = nullptr;
        return std::unexpected(VoiceoverFailure::inputRefused(opened.error()));
    }
    std::lock_guard guard(state_->lock);
    state_->engine = std::shared_ptr<AudioStream>(std::move(*opened));
    return {};
}

std::function<void()> MicrophoneSource::stop()
{
    std::shared_ptr<AudioStream> engine;
    {
        std::lock_guard guard(state_->lock);
        engine = std::move(state_->engine);
        state_->engine.reset();
        state_->troubleHandler = nullptr;
        ++state_->generation;
    }
    if (!engine)
        return {};
    return [engine] { engine->stop(); };
}
