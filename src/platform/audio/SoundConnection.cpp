#include "platform/audio/SoundConnection.h"

#include "platform/libraries/Libraries.h"

namespace platform::audio
{

SoundConnection::~SoundConnection()
{
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

std::expected<void, QString> SoundConnection::connect(const QString& clientName)
{
    // PulseAudio is opened on the first use of sound, not at launch.
    if (const auto opened = libraries::open(libraries::Library::pulse); !opened)
        return std::unexpected(QStringLiteral("The sound client could not start: %1.").arg(opened.error()));
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return std::unexpected(QStringLiteral("The sound client could not start."));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.toUtf8().constData());
    if (!context_)
        return std::unexpected(QStringLiteral("The sound client could not start."));
    pa_context_set_state_callback(context_, &SoundConnection::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(noServer());
    if (pa_threaded_mainloop_start(loop_) < 0)
        return std::unexpected(QStringLiteral("The sound client could not start."));
    Locked lock(loop_);
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            return {};
        if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline)
            return std::unexpected(noServer());
        waitBriefly();
    }
}

void SoundConnection::waitBriefly()
{
    // pa_threaded_mainloop_wait has no time limit; the loop's own timer wakes us.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval tv {};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, 100 * 1000);
    pa_time_event* event = api->time_new(api, &tv, &SoundConnection::onTimer, this);
    pa_threaded_mainloop_wait(loop_);
    api->time_free(event);
}

} // namespace platform::audio
