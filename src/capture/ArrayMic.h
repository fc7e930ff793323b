#pragma once

#include "capture/SampleBuffer.h"

#include <optional>
#include <vector>

// The treatment of array microphones, which deliver more than two channels (one per
// capsule): their audio is folded to one channel and raised by an automatic gain
// that follows the loudest moment of the last 10 seconds. Mono and stereo pass
// untouched. Used by the microphone capture and the voiceover recorder.
namespace ArrayMic
{

// The running state of the treatment of one input.
struct Treatment {
    struct Entry {
        float peak = 0; // of one treated buffer
        double endsAt = 0; // audio time at which that buffer ends
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> window; // oldest first
    double clock = 0; // seconds of treated audio so far

    // The buffer to record: `buffer` itself for two channels or fewer, else its mono
    // fold, raised so that the loudest moment of the last 10 seconds reaches 0.5
    // (never more than 126 times, never turned down).
    AudioSampleBuffer treated(const AudioSampleBuffer& buffer);
};

// The mean of every channel per frame; none for two channels or fewer.
std::optional<AudioSampleBuffer> downmixedToMono(const AudioSampleBuffer& buffer);
// The largest absolute sample; 0 for an empty buffer.
float peak(const AudioSampleBuffer& buffer);
// Multiplies every sample by `gain`, clamped to -1 ... 1; nothing for a gain of exactly 1.
void applyGain(float gain, AudioSampleBuffer& buffer);

} // namespace ArrayMic
