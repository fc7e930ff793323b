#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform::player
{

// Plays 48 kHz stereo float through the session's sound server, pulled from a source on a
// thread of its own ("kivo.preview.audio"). With no sound server it plays nothing and
// never fails: the caller's clock keeps time.
//
// Threads: start() and stop() from the owner's thread; the source runs on the sound
// thread between them.
class SoundOut
{
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // Fills `frames` interleaved stereo frames; called with consecutive stretches.
    using Source = std::function<void(float* interleaved, int frames)>;

    SoundOut();
    ~SoundOut(); // stops
    SoundOut(const SoundOut&) = delete;
    SoundOut& operator=(const SoundOut&) = delete;

    // Starts pulling from `source`; an earlier source is stopped first.
    void start(Source source);
    // Stops at once and drops what the server still holds; when it returns the source is
    // no longer called.
    void stop();
    bool isRunning() const;
    // True when no sound server took the stream: the source is still pulled at the
    // sample rate, and its sound goes nowhere.
    bool isSilent() const;
    // The server's delay from a write to its sound being heard, seconds; 0 when silent.
    double latencySeconds() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform::player
