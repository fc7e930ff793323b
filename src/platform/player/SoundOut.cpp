#include "platform/player/SoundOut.h"

#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// The stream is opened once and kept playing, silence between sources: a new stream waits
// for the server to take it up (seconds on an idle output), which every play and seek
// would otherwise pay.
struct SoundOut::State {
    std::mutex mutex; // guards `source` and `flush`; held while the source runs
    std::condition_variable wake;
    Source source;
    bool flush = false; // drop what the server holds: the sound it holds is stale
    bool ending = false;
    std::thread thread;
    std::atomic<bool> silent { false };
    std::atomic<double> latency { 0 };

    void run();
};

void SoundOut::State::run()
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
    // Without the library the preview plays silently, as it does without a server.
    const auto opened = libraries::open(libraries::Library::pulseSimple);
    if (!opened)
        log::write(QStringLiteral("Kivo: the preview plays without sound: ") + opened.error());
    pa_simple* stream = opened
        ? pa_simple_new(nullptr, "Kivo", PA_STREAM_PLAYBACK, nullptr, "Preview", &spec, nullptr, &attr, &error)
        : nullptr;
    silent = stream == nullptr;
    std::vector<float> block(size_t(kBlockFrames) * kChannels);
    // Without a server the source is still pulled at the sample rate, so whatever keeps
    // time from it keeps the same pace.
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        bool flushNow = false;
        bool pulled = false;
        {
            std::unique_lock lock(mutex);
            if (!stream)
                wake.wait(lock, [&] { return ending || source; });
            if (ending)
                break;
            flushNow = std::exchange(flush, false);
            if (source) {
                source(block.data(), kBlockFrames);
                pulled = true;
            }
        }
        if (!pulled)
            std::fill(block.begin(), block.end(), 0.0f);
        if (stream) {
            if (flushNow)
                pa_simple_flush(stream, &error);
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
            due = std::max(due, std::chrono::steady_clock::now() - std::chrono::milliseconds(100));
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
    {
        std::lock_guard lock(state_->mutex);
        state_->source = nullptr;
        state_->ending = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
}

void SoundOut::open()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->thread.joinable())
        state_->thread = std::thread([state = state_.get()] { state->run(); });
}

void SoundOut::start(Source source)
{
    open();
    {
        std::lock_guard lock(state_->mutex);
        state_->source = std::move(source);
        state_->flush = true;
    }
    state_->wake.notify_all();
}

void SoundOut::stop()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->source)
        return;
    state_->source = nullptr;
    state_->flush = true;
}

bool SoundOut::isRunning() const
{
    std::lock_guard lock(state_->mutex);
    return bool(state_->source);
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
