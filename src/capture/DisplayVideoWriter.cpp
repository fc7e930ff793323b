#include "capture/DisplayVideoWriter.h"

#include "platform/tasks/Uptime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MovieWriter;

namespace
{

constexpr int kMicChannels = 1;
constexpr int kSystemAudioChannels = 2;

// Brings interleaved audio to the track's channel count: a mono track takes the
// mean of every channel, a stereo one doubles mono or keeps the first two.
const std::vector<float>& toChannels(const AudioSampleBuffer& buffer, int channels, std::vector<float>& scratch)
{
    if (buffer.channels == channels)
        return buffer.samples;
    const int frames = buffer.frameCount();
    scratch.resize(size_t(frames) * size_t(channels));
    const float* in = buffer.samples.data();
    for (int i = 0; i < frames; ++i) {
        const float* frame = in + size_t(i) * size_t(buffer.channels);
        if (channels == 1) {
            float sum = 0;
            for (int c = 0; c < buffer.channels; ++c)
                sum += frame[c];
            scratch[size_t(i)] = sum / float(buffer.channels);
        } else {
            for (int c = 0; c < channels; ++c)
                scratch[size_t(i) * size_t(channels) + size_t(c)] = frame[std::min(c, buffer.channels - 1)];
        }
    }
    return scratch;
}

} // namespace

int64_t DisplayVideoWriter::averageBitRate(int width, int height, double bitRateScale)
{
    const double scale = std::isfinite(bitRateScale) ? std::max(bitRateScale, 0.25) : 1.0;
    const double pixels = 4.0 * double(std::max(width, 0)) * double(std::max(height, 0));
    const double rate = scale * std::max(pixels, 8'000'000.0);
    // The encoder takes at most this; beyond it the number means nothing anyway.
    return int64_t(std::min(rate, 2'000'000'000.0));
}

MovieWriter::Settings DisplayVideoWriter::settings(const QString& url, int width, int height, bool withMic,
    bool withSystemAudio, int framesPerSecond, double bitRateScale)
{
    MovieWriter::Settings settings;
    settings.path = url;
    settings.container = MovieWriter::Container::quickTime;
    settings.pacing = MovieWriter::Pacing::realTime;
    settings.fragmentInterval = MediaTime(1200, 600);
    // The file made empty and exclusively for this recording is taken over; without
    // one the writer creates it, and never over anything already there.
    const QFileInfo existing(url);
    settings.origin = existing.exists() && existing.isFile() && existing.size() == 0
        ? MovieWriter::FileOrigin::createdByCaller
        : MovieWriter::FileOrigin::createExclusive;
    if (withMic)
        settings.tracks.push_back(MovieWriter::AudioTrack { kAudioSampleRate, kMicChannels, 128000, 0, 0 });
    if (withSystemAudio)
        settings.tracks.push_back(MovieWriter::AudioTrack { kAudioSampleRate, kSystemAudioChannels, 160000, 0, 0 });
    MovieWriter::VideoTrack video;
    video.width = width;
    video.height = height;
    video.framesPerSecond = framesPerSecond;
    video.averageBitRate = averageBitRate(width, height, bitRateScale);
    video.maxKeyFrameInterval = 2 * framesPerSecond;
    settings.tracks.push_back(video);
    return settings;
}

std::expected<std::shared_ptr<DisplayVideoWriter>, DisplayVideoWriter::StartError> DisplayVideoWriter::make(
    const QString& url, int width, int height, bool withMic, bool withSystemAudio, int framesPerSecond,
    double bitRateScale)
{
    std::shared_ptr<DisplayVideoWriter> made(new DisplayVideoWriter());
    made->url_ = url;
    made->framesPerSecond_ = framesPerSecond;
    if (width < 2 || height < 2 || framesPerSecond <= 0)
        return std::unexpected(
            KivoFailure::writerFailed(QStringLiteral("The video input was rejected by the writer.")));
    auto writer
        = MovieWriter::start(settings(url, width, height, withMic, withSystemAudio, framesPerSecond, bitRateScale));
    if (!writer) {
        if (writer.error().reason == MediaError::Reason::badPath
            || writer.error().reason == MediaError::Reason::noSpace)
            return std::unexpected(writer.error());
        const QString reason
            = writer.error().message.isEmpty() ? QStringLiteral("Unknown writer error.") : writer.error().message;
        return std::unexpected(KivoFailure::writerFailed(reason));
    }
    made->writer = std::move(*writer);
    int track = 0;
    if (withMic)
        made->audioInput = track++;
    if (withSystemAudio)
        made->systemAudioInput = track++;
    return made;
}

bool DisplayVideoWriter::append(const VideoSampleBuffer& frame)
{
    // Pictures stand on the movie's frame grid from the first one, moved by at most half
    // a frame, and one that lands on a slot already taken is left out (the movie writer
    // counts it as not advancing): a starved machine hands its grabs on in bursts, and a
    // player or converter that counts frames at the movie's rate refuses two pictures in
    // one slot.
    MediaTime at = frame.presentationTime;
    if (firstPTS_ && at.isValid()) {
        const int rate = std::max(framesPerSecond_, 1);
        const MediaTime slot = (at - *firstPTS_).converted(rate);
        if (slot.isValid())
            at = *firstPTS_ + slot;
    }
    const MovieWriter::Append result = writer->status() == Status::writing
        ? writer->appendVideo(frame.image, at)
        : MovieWriter::Append::notWriting;
    if (result == MovieWriter::Append::notWriting) {
        countOnlyKept();
        return false;
    }
    if (result == MovieWriter::Append::dropped)
        return true;
    if (!firstPTS_) {
        std::lock_guard lock(sessionLock);
        sessionStarted = true;
        firstPTS_ = frame.presentationTime;
        firstFrameUptime_ = frame.capturedUptime > 0 ? frame.capturedUptime : platform::tasks::uptimeSeconds();
    }
    lastPTS_ = at;
    lastImage_ = frame.image;
    ++appendedFrames_;
    return true;
}

void DisplayVideoWriter::holdLastPictureUntil(MediaTime end)
{
    if (!lastPTS_ || !end.isValid())
        return;
    // Sound already written stays in the movie, however far the pictures lagged behind
    // it: the picture runs on to its end too, or that sound would play over no picture.
    {
        std::lock_guard lock(sessionLock);
        if (soundEnd_ && *soundEnd_ > end)
            end = *soundEnd_;
    }
    // The last frame lasts one frame at the movie's rate. The repeat takes the first slot
    // of the frame grid whose frame reaches the end: a repeat off the grid, closer than a
    // frame to the last picture, would share its slot, which players that count frames
    // at the movie's rate refuse.
    const int rate = std::max(framesPerSecond_, 1);
    const MediaTime frame(1, rate);
    const double framesBeyond = (end - (*lastPTS_ + frame)).seconds() * rate;
    if (!(framesBeyond > 1e-6))
        return;
    const MediaTime at = *lastPTS_ + MediaTime(int64_t(std::ceil(framesBeyond - 1e-6)), rate);
    if (writer->appendRepeat(at) != MovieWriter::Append::accepted)
        return;
    lastPTS_ = at;
    ++appendedFrames_;
}

void DisplayVideoWriter::countOnlyKept()
{
    // A failed write cut the movie back to its last whole fragment: the recording's
    // length and its failure's time are what the file holds.
    if (writer->status() != Status::failed || !firstPTS_)
        return;
    const MovieWriter::Kept kept = writer->kept();
    appendedFrames_ = kept.videoFrames;
    lastPTS_ = kept.videoFrames > 0 ? kept.lastVideoTime : std::nullopt;
}

void DisplayVideoWriter::appendAudio(const AudioSampleBuffer& buffer)
{
    appendTo(audioInput, kMicChannels, buffer);
}

void DisplayVideoWriter::appendSystemAudio(const AudioSampleBuffer& buffer)
{
    appendTo(systemAudioInput, kSystemAudioChannels, buffer);
}

void DisplayVideoWriter::appendTo(const std::optional<int>& track, int channels, const AudioSampleBuffer& buffer)
{
    bool started;
    {
        std::lock_guard lock(sessionLock);
        started = sessionStarted;
    }
    if (writer->status() != Status::writing || !started || !track)
        return;
    if (buffer.sampleRate != kAudioSampleRate || buffer.channels <= 0 || buffer.frameCount() == 0)
        return;
    thread_local std::vector<float> scratch;
    const std::vector<float>& samples = toChannels(buffer, channels, scratch);
    // A failed append shows on the video path, which reads the writer's status.
    if (writer->appendAudio(*track, samples.data(), buffer.frameCount(), buffer.presentationTime)
        != MovieWriter::Append::accepted)
        return;
    const MediaTime end = buffer.presentationTime + MediaTime(buffer.frameCount(), kAudioSampleRate);
    std::lock_guard lock(sessionLock);
    if (!soundEnd_ || end > *soundEnd_)
        soundEnd_ = end;
}

std::optional<MediaError> DisplayVideoWriter::failureError() const
{
    if (writer->status() != Status::failed)
        return std::nullopt;
    if (auto failure = writer->failure())
        return failure;
    return MediaError { MediaError::Reason::encoderError, -1, QStringLiteral("Unknown writer error.") };
}

std::expected<void, MediaError> DisplayVideoWriter::finish()
{
    bool started;
    {
        std::lock_guard lock(sessionLock);
        started = sessionStarted;
    }
    const Status status = writer->status();
    if (status == Status::writing && !started) {
        writer->cancel();
        return {};
    }
    if (status != Status::writing && status != Status::failed)
        return {};
    // A writer that failed while rolling is finished too, so that its file is closed
    // and cut back before anyone reads it.
    auto finished = writer->finish();
    countOnlyKept();
    return finished;
}
