#pragma once

#include "captions/CaptionFailure.h"
#include "platform/tasks/Cancellation.h"

#include <QString>

#include <vector>

// A movie's sound as the Whisper model takes it: every audio track mixed into one
// channel, 16,000 floats per second; sample i lies at i / 16,000 s of the movie.
class CaptionAudio
{
public:
    static constexpr int kSampleRate = 16000;

    // Fails with CaptionError::noAudio for a movie without sound, with the task's
    // cancellation when `task` is cancelled while reading, and otherwise with the
    // reader's own error. A buffer that cannot be read leaves silence of its length,
    // so the sound after it keeps its time.
    static CaptionOutcome<std::vector<float>> monoSamples(
        const QString& url, const platform::tasks::Cancellation* task = nullptr);

    // The errors of the reader that come without one of its own.
    static CaptionFailure::Passed outputRefused();
    static CaptionFailure::Passed wouldNotStart();
    static CaptionFailure::Passed stoppedPartway();
};
