#pragma once

#include "platform/media/MediaError.h"
#include "platform/tasks/Cancellation.h"

#include <QString>

#include <expected>
#include <vector>

namespace platform::speech
{

// The sound of a movie as speech engines take it: every audio track mixed into one
// channel of 32-bit floats at 16 kHz; sample i lies at i / 16,000 s of the movie.
class SpeechSound
{
public:
    static constexpr int kSampleRate = 16000;

    // How many audio tracks the movie has.
    static std::expected<int, media::MediaError> audioTrackCount(const QString& moviePath);

    // All the movie's sound; empty when its tracks hold none. Stops with `cancelled`
    // answering true (checked before each decoded buffer) and then returns what was
    // read so far, which the caller drops.
    static std::expected<std::vector<float>, media::MediaError> read(
        const QString& moviePath, const tasks::Cancellation* cancellation = nullptr);
};

} // namespace platform::speech
