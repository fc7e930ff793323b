#include "captions/CaptionAudio.h"

#include "platform/speech/SpeechSound.h"

using platform::speech::SpeechSound;

static_assert(CaptionAudio::kSampleRate == SpeechSound::kSampleRate);

CaptionFailure::Passed CaptionAudio::outputRefused()
{
    return { QStringLiteral("KivoCaptions"), 1, QStringLiteral("the kivo's audio could not be read for Whisper") };
}

CaptionFailure::Passed CaptionAudio::wouldNotStart()
{
    return { QStringLiteral("KivoCaptions"), 2, QStringLiteral("the kivo's audio could not be opened for Whisper") };
}

CaptionFailure::Passed CaptionAudio::stoppedPartway()
{
    return { QStringLiteral("KivoCaptions"), 3, QStringLiteral("reading the kivo's audio stopped partway") };
}

CaptionOutcome<std::vector<float>> CaptionAudio::monoSamples(
    const QString& url, const platform::tasks::Cancellation* task)
{
    const auto tracks = SpeechSound::audioTrackCount(url);
    if (!tracks)
        return std::unexpected(
            CaptionFailure::Passed { QStringLiteral("KivoMedia"), int(tracks.error().reason), tracks.error().message });
    if (*tracks == 0)
        return std::unexpected(CaptionError::noAudio());
    auto samples = SpeechSound::read(url, task);
    if (task && task->isCancelled())
        return std::unexpected(CaptionFailure::TaskCancelled {});
    if (!samples) {
        // The reader's own sentence is preferred to ours.
        if (samples.error().message.isEmpty())
            return std::unexpected(stoppedPartway());
        return std::unexpected(CaptionFailure::Passed {
            QStringLiteral("KivoMedia"), int(samples.error().reason), samples.error().message });
    }
    return std::move(*samples);
}
