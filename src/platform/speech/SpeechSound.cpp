#include "platform/speech/SpeechSound.h"

#include "platform/media/MovieReader.h"

#include <algorithm>
#include <cmath>

namespace platform::speech
{

using media::MediaError;
using media::MovieReader;

std::expected<int, MediaError> SpeechSound::audioTrackCount(const QString& moviePath)
{
    auto reader = MovieReader::open(moviePath);
    if (!reader)
        return std::unexpected(reader.error());
    return (*reader)->audioTrackCount();
}

std::expected<std::vector<float>, MediaError> SpeechSound::read(
    const QString& moviePath, const tasks::Cancellation* cancellation)
{
    auto reader = MovieReader::open(moviePath);
    if (!reader)
        return std::unexpected(reader.error());
    MovieReader& movie = **reader;
    // Buffers are placed by their own times, not one after another, so that tracks
    // starting late mix in at the right place. Nothing lands past the movie's length
    // (plus a second for a last buffer that runs over): a damaged time in the file
    // cannot make this grow without end.
    const double length = movie.info().durationSeconds;
    const double lastSecond = (std::isfinite(length) ? std::clamp(length, 0.0, 86400.0) : 0.0) + 1.0;
    const int64_t mostSamples = int64_t(lastSecond * kSampleRate);

    std::vector<float> mixed;
    for (int track = 0; track < movie.audioTrackCount(); ++track) {
        bool stopped = false;
        auto done = movie.decodeAudio(track, { kSampleRate, 1 }, std::nullopt,
            [&](const float* data, int frames, media::MediaTime time, const MovieReader::AudioFormat&) {
                if (cancellation && cancellation->isCancelled()) {
                    stopped = true;
                    return false;
                }
                const int64_t at = std::max<int64_t>(0, time.converted(kSampleRate).value);
                const int64_t end = std::min<int64_t>(at + frames, mostSamples);
                if (end <= at)
                    return true;
                if (int64_t(mixed.size()) < end)
                    mixed.resize(size_t(end), 0.0f);
                for (int64_t i = at; i < end; ++i)
                    mixed[size_t(i)] = std::clamp(mixed[size_t(i)] + data[i - at], -1.0f, 1.0f);
                return true;
            });
        if (!done)
            return std::unexpected(done.error());
        if (stopped)
            break;
    }
    return mixed;
}

} // namespace platform::speech
