#pragma once

#include "capture/SampleBuffer.h"
#include "voiceover/VoiceoverFailure.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The format an input delivers in.
struct InputFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const InputFormat&) const = default;
};

// An audio input the voiceover recorder can start and stop.
class VoiceoverSource
{
public:
    using Delivering = std::function<void(const AudioSampleBuffer&)>;
    using Trouble = std::function<void(const QString&)>;

    virtual ~VoiceoverSource() = default;
    // The input's current format; nothing when there is no usable input.
    virtual std::optional<InputFormat> format() = 0;
    // Seconds by which the delivered time stamps lag the sound; 0 while nothing runs.
    virtual double inputLatency() = 0;
    // Starts capture: `delivering` gets every buffer stamped with its capture time
    // on the uptime clock, on the input's own thread; `trouble` gets one sentence
    // when the input goes away.
    virtual std::expected<void, VoiceoverFailure> start(Delivering delivering, Trouble trouble) = 0;
    // Detaches the running input at once and hands back the work that shuts it
    // down, for the caller to run on another thread; empty when nothing runs.
    virtual std::function<void()> stop() = 0;
};

// The sound server's default input, recorded in its own rate and channels.
class MicrophoneSource final : public VoiceoverSource
{
public:
    using Probe = std::function<std::optional<InputFormat>()>;
    using Clock = std::function<double()>; // seconds

    // `probe` reads the default input's format (default: ask the sound server);
    // `clock` times the probe cache (default: the uptime clock).
    explicit MicrophoneSource(Probe probe = {}, Clock clock = {});
    ~MicrophoneSource() override; // stops and waits

    std::optional<InputFormat> format() override;
    double inputLatency() override;
    std::expected<void, VoiceoverFailure> start(Delivering delivering, Trouble trouble) override;
    std::function<void()> stop() override;

    // The sound server's default source as a format; nothing when there is none.
    static std::optional<InputFormat> probeDefaultInput();

    struct State;

private:
    std::shared_ptr<State> state_;
    Probe probe_;
    Clock clock_;
};
