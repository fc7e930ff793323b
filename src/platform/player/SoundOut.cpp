#include "platform/player/SoundOut.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace platform::player
{

namespace
{
// Frames handed to the server per write: 10 ms, so a stop is heard within a write.
constexpr int kBlockFrames = SoundOut::kSampleRate / 100;
// What the server is asked to hold ahead of the speaker: 40 ms, short enough that a pause
// or a seek is heard at once, long enough not to run dry on a busy machine.
constexpr double kTargetSeconds = 0.04;
} // namespace

struct SoundOut::State {
    std::mutex mutex; // guards `thread` against start and stop from different callers
    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<bool> silent { false };
    std::atomic<double> latency { 0 };

    void run(const Source& source);
};

void SoundOut::State::run(const Source& source)
{
    pthread_setname_np(pthread_self(), "kivo.preview.au");
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = kSampleRate;
    spec.channels = kChannels;
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(kTargetSeconds * kSampleRate) * kChannels * sizeof(float);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(kBlockFrames) * kChannels * sizeof(float);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream
        = pa_simple_new(nullptr, "Kivo", PA_STREAM_PLAYBACK, nullptr, "Preview", &spec, nullptr, &attr, &error);
    silent = stream == nullptr;
    std::vector<float> block(size_t(kBlockFrames) * kChannels);
    // Without a server the source is still pulled at the sample rate, so whatever keeps
    // time from it keeps the same pace.
    auto due = std::chrono::steady_clock::now();
    while (running) {
        source(block.data(), kBlockFrames);
        if (stream) {
            if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0) {
                pa_simple_free(stream);
                stream = nullptr;
                silent = true;
                due = std::chrono::steady_clock::now();
                continue;
            }
            const pa_usec_t usec = pa_simple_get_latency(stream, &error);
            if (usec != pa_usec_t(-1))
                latency = double(usec) / 1e6;
        } else {
            due += std::chrono::microseconds(1000000 * kBlockFrames / kSampleRate);
            std::this_thread::sleep_until(due);
        }
    }
    if (stream) {
        pa_simple_flush(stream, &error);
        pa_simple_free(stream);
    }
}

SoundOut::SoundOut()
    : state_(std::make_unique<State>())
{
}

SoundOut::~SoundOut()
{
    stop();
}

void SoundOut::start(Source source)
{
    stop();
    std::lock_guard lock(state_->mutex);
    state_->running = true;
    state_->thread = std::thread([state = state_.get(), source = std::move(source)] { state->run(source); });
}

void SoundOut::stop()
{
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    if (state_->thread.joinable())
        state_->thread.join();
}

bool SoundOut::isRunning() const
{
    return state_->running;
}

bool SoundOut::isSilent() const
{
    return state_->silent;
}

double SoundOut::latencySeconds() const
{
    return state_->silent ? 0 : state_->latency.load();
}

} // namespace platform::player
