#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <expected>

namespace platform::audio
{

// One connection to the sound server on a threaded main loop of its own. Every call
// into libpulse happens with the loop locked (or on its thread).
class SoundConnection
{
public:
    // How long a connection or a question waits for the server before giving up.
    static constexpr auto kTimeout = std::chrono::seconds(5);

    SoundConnection() = default;
    ~SoundConnection();
    SoundConnection(const SoundConnection&) = delete;
    SoundConnection& operator=(const SoundConnection&) = delete;

    // Connects; a sentence when it cannot.
    std::expected<void, QString> connect(const QString& clientName);

    // Waits, with the loop locked, until `done` says `operation` finished, or gives up.
    // An operation still running when the wait ends is cancelled, so that an answer
    // that comes late never calls back into the caller's state, which is usually
    // gone by then.
    template <typename Done> bool waitFor(pa_operation* operation, Done done)
    {
        if (!operation)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (!done() && pa_operation_get_state(operation) == PA_OPERATION_RUNNING
            && std::chrono::steady_clock::now() < deadline)
            waitBriefly();
        const bool finished = done();
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished;
    }

    // Waits for a signal from the loop or a tenth of a second, whichever comes first;
    // needs the loop locked.
    void waitBriefly();

    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop)
            : loop(loop)
        {
            pa_threaded_mainloop_lock(loop);
        }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        pa_threaded_mainloop* loop;
    };

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    static QString noServer() { return QStringLiteral("No sound server answered."); }

private:
    static void onContextState(pa_context*, void* self) { static_cast<SoundConnection*>(self)->signal(); }
    static void onTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        static_cast<SoundConnection*>(self)->signal();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace platform::audio
