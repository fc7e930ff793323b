#pragma once

#include "capture/ArrayMic.h"
#include "capture/AudioTail.h"
#include "capture/DisplayVideoWriter.h"
#include "capture/PauseSpans.h"
#include "platform/audio/SoundServer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform
{
class Defaults;
}

// Records the microphone into the microphone track of the screen movie: the source
// picked in the record panel ("micDeviceUID"), or the sound server's default input,
// each buffer passed through the array treatment and stamped with its capture time
// shifted back by the time spent paused. One object per recording.
class MicCapture
{
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

    MicCapture() = default;
    ~MicCapture(); // stops
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    // Starts recording into `writer` (held weakly); false when nothing was started.
    bool start(const std::shared_ptr<DisplayVideoWriter>& writer);
    // Stops; nothing when not running. When it returns no buffer reaches the writer.
    void stop();

    // The recording's pauses, before start(): a buffer captured during one is dropped,
    // and every other moves back by the pauses before it, however late it arrives.
    void setPauses(std::shared_ptr<const PauseSpans> pauses);

    // The source being recorded, once started.
    QString sourceName() const;
    // Started, and its source has not gone away.
    bool isRecording() const;
    // Where the microphone track ends: the stop cuts it where the picture ended.
    AudioTail& tail() { return tail_; }

    // Microphone access: Linux grants it to every program, so the answer is
    // `authorized` when the sound server has an input, `denied` otherwise.
    static AuthorizationStatus requestAccessIfNeeded();
    // The inputs of the sound server (monitors of outputs left out), in its order.
    static std::vector<platform::audio::AudioSource> availableMics();
    // The input whose name is stored under "micDeviceUID"; else the default input. A
    // default that is the monitor of an output (the sound server's choice where no
    // microphone was its default) is no microphone: the first input stands in for it.
    static std::optional<platform::audio::AudioSource> pickMic(const platform::Defaults& defaults);
    static std::optional<QString> preferredUID(const platform::Defaults& defaults);
    // Stores `uid` under "micDeviceUID"; none removes the key.
    static void setPreferredUID(const std::optional<QString>& uid, platform::Defaults& defaults);
    // Wraps one delivered block for the writer, its time shifted back by `offset`.
    static std::optional<AudioSampleBuffer> sampleBuffer(
        const platform::audio::AudioStream::Block& block, platform::media::MediaTime offset);

private:
    void deliver(const platform::audio::AudioStream::Block& block);
    // The source to open: the picked one when it is connected, else the default
    // (an empty name), with a log line saying why.
    static QString routeInput(
        const platform::Defaults& defaults, const std::vector<platform::audio::AudioSource>& mics);

    std::unique_ptr<platform::audio::AudioStream> engine;
    std::weak_ptr<DisplayVideoWriter> writer;
    ArrayMic::Treatment treatment; // touched only on the stream's thread
    std::shared_ptr<const PauseSpans> pauses;
    AudioTail tail_ { [this](const AudioSampleBuffer& buffer) {
        if (auto target = writer.lock())
            target->appendAudio(buffer);
    } };
};
