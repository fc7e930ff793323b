#pragma once

#include "platform/media/MediaTime.h"
#include "share/PCMSource.h"
#include "share/ShareAudioPlan.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Walks an audio plan from its first output frame to its last in chunks: the kivo's
// sound lowered under every voiceover with short ramps, the voiceovers added, the sum
// clipped. Runs once through its plan; used from one thread at a time.
class ShareAudioMixer
{
public:
    struct Chunk {
        int64_t start = 0; // first output frame
        std::vector<float> samples; // 2 x frames, interleaved
    };

    // A chunk ready for the movie writer: whole frames, placed at start / rate.
    struct SampleBuffer {
        std::vector<float> samples;
        int frames = 0;
        platform::media::MediaTime presentationTime;
    };

    // The sources are not owned: they outlive the mixer.
    ShareAudioMixer(ShareAudioPlan plan, PCMSource* kivo, std::map<int, PCMSource*> voices);

    // The next chunk of at most `maxFrames` (at least 1), or none once every frame of the
    // plan has been handed out. Source errors pass through, leaving `framesMixed` as it was.
    std::optional<Chunk> next(int64_t maxFrames);

    // None for fewer than 2 samples or a rate that is not a positive whole number.
    static std::optional<SampleBuffer> sampleBuffer(
        const std::vector<float>& samples, int64_t startFrame, double sampleRate);

    const ShareAudioPlan& plan() const { return plan_; }
    int64_t framesMixed() const { return framesMixed_; }

private:
    ShareAudioPlan plan_;
    PCMSource* kivo_;
    std::map<int, PCMSource*> voices_;
    int64_t framesMixed_ = 0;
};
