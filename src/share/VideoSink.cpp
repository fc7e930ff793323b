#include "share/VideoSink.h"

#include "platform/media/MovieWriter.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <thread>

using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MovieWriter;
using ShareRender::Failure;

namespace
{

// How long a wait sleeps between looks at a busy writer.
constexpr std::chrono::microseconds kPollInterval { 500 };

} // namespace

VideoSink::VideoSink(const QString& url, QSizeF canvas, int bitsPerSecond, double fps, ShareAudioMixer* mixer,
    bool constantRate, Clock clock)
    : mixer(mixer)
    , canvas(canvas)
    , clock(std::move(clock))
{
    lastProgress = this->clock();
    const int width = int(canvas.width());
    const int height = int(canvas.height());
    const QString cannotEncode
        = QStringLiteral("this computer cannot encode H.264 at %1 \u00D7 %2").arg(width).arg(height);
    if (!(fps >= 1) || !std::isfinite(fps) || width < 2 || height < 2 || bitsPerSecond <= 0)
        throw Failure::writer(constantRate && bitsPerSecond > 0 && width >= 2 && height >= 2
                ? QStringLiteral("this computer cannot encode H.264 at a constant bit rate")
                : cannotEncode);

    MovieWriter::VideoTrack video;
    video.width = width;
    video.height = height;
    video.framesPerSecond = int(fps);
    video.averageBitRate = bitsPerSecond;
    video.maxKeyFrameInterval = int(fps * 2);
    video.profile = QStringLiteral("high");
    video.constantBitRate = constantRate;

    MovieWriter::Settings settings;
    settings.path = url;
    settings.container = MovieWriter::Container::mpeg4;
    settings.tracks.push_back(video);
    if (mixer) {
        MovieWriter::AudioTrack audio;
        audio.sampleRate = int(kSampleRate);
        audio.channels = 2;
        audio.bitRate = kSoundBitRate;
        audio.inputSampleRate = int(kSampleRate);
        audio.inputChannels = 2;
        settings.tracks.push_back(audio);
    }
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime::invalid();
    settings.sessionStart = MediaTime::zero();
    settings.fastStart = true;

    auto started = MovieWriter::start(settings);
    if (!started) {
        const MediaError& error = started.error();
        if (error.reason != MediaError::Reason::encoderError)
            throw Failure::writer(error.message);
        if (error.message.contains(QLatin1String("AAC")))
            throw Failure::writer(QStringLiteral("the sound track was refused by the encoder"));
        throw Failure::writer(
            constantRate ? QStringLiteral("this computer cannot encode H.264 at a constant bit rate") : cannotEncode);
    }
    writer = std::move(*started);
    pictures = std::make_unique<platform::media::PictureConverter>(writer->videoSize());
}

VideoSink::~VideoSink() = default;

void VideoSink::start()
{
    if (writer->status() != MovieWriter::Status::writing)
        throw Failure::writer(writerError(QStringLiteral("it could not start")));
}

QString VideoSink::writerError(const QString& fallback) const
{
    if (auto failure = writer->failure(); failure && !failure->message.isEmpty())
        return failure->message;
    return fallback;
}

bool VideoSink::isReady(Input input) const
{
    return input == Input::video ? writer->hasRoomForVideo() : writer->hasRoomForAudio(0);
}

bool VideoSink::appendSoundBlock()
{
    auto chunk = mixer->next(kSoundBlockFrames);
    if (!chunk)
        return false;
    auto buffer = ShareAudioMixer::sampleBuffer(chunk->samples, chunk->start, kSampleRate);
    if (!buffer)
        throw Failure::writer(QStringLiteral("a block of sound could not be prepared"));
    if (writer->appendAudio(0, buffer->samples.data(), buffer->frames, buffer->presentationTime)
        != MovieWriter::Append::accepted)
        throw Failure::writer(writerError(QStringLiteral("the sound was refused")));
    lastProgress = clock();
    return true;
}

bool VideoSink::feedSound(std::optional<double> upTo)
{
    if (!mixer)
        return false;
    bool appended = false;
    const auto wanted = [&] {
        const ShareAudioPlan& plan = mixer->plan();
        return mixer->framesMixed() < plan.totalFrames
            && (!upTo || double(mixer->framesMixed()) / plan.sampleRate <= *upTo);
    };
    while (isReady(Input::audio) && wanted()) {
        if (!appendSoundBlock())
            break;
        appended = true;
    }
    // The writer needs no end-of-track mark; the flag keeps the once-only bookkeeping.
    if (mixer->framesMixed() >= mixer->plan().totalFrames && !soundDone)
        soundDone = true;
    return appended;
}

void VideoSink::wait(Input input, const ShareRender::StopFlag& stop, std::optional<double> soundLimit)
{
    if (isReady(input)) {
        lastProgress = clock();
        return;
    }
    for (;;) {
        if (stop.isStopped())
            throw Failure::stopped();
        if (writer->status() == MovieWriter::Status::failed)
            throw Failure::writer(writerError(QStringLiteral("the writer failed")));
        if (!feedSound(soundLimit)) {
            if (clock() - lastProgress > std::chrono::seconds(ShareRender::kStallSeconds))
                throw Failure::stalled();
            std::this_thread::sleep_for(kPollInterval);
        }
        if (isReady(input)) {
            lastProgress = clock();
            return;
        }
    }
}

void VideoSink::append(const QImage& image, double at, const ShareRender::StopFlag& stop)
{
    appendFrame(image, nullptr, at, stop);
}

VideoSink::Prepare VideoSink::makePrepare() const
{
    auto converter = std::make_shared<platform::media::PictureConverter>(writer->videoSize(), *pictures);
    return [converter](const QImage& drawn) {
        // A frame that cannot be converted goes on as drawn, and the writer converts it.
        Ready ready { {}, converter->convert(drawn) };
        if (!ready.picture)
            ready.image = drawn;
        return ready;
    };
}

void VideoSink::appendReady(const Ready& frame, double at, const ShareRender::StopFlag& stop)
{
    appendFrame(frame.image, frame.picture ? &*frame.picture : nullptr, at, stop);
}

void VideoSink::appendFrame(
    const QImage& image, const platform::media::VideoPicture* picture, double at, const ShareRender::StopFlag& stop)
{
    feedSound(at + 1);
    wait(Input::video, stop, std::nullopt);
    if (!picture && image.isNull())
        throw Failure::writer(QStringLiteral("a frame buffer could not be made"));
    // A frame at its exact time and a fill frame at its slot's time can land on the same
    // tick; the movie needs every frame later than the one before.
    const double ticks = std::round(at * kTimescale);
    int64_t tick = std::isfinite(ticks) ? int64_t(std::clamp(ticks, -1e15, 1e15)) : lastTicks + 1;
    tick = std::max(tick, lastTicks + 1);
    const MediaTime time(tick, kTimescale);
    if ((picture ? writer->appendVideo(*picture, time) : writer->appendVideo(image, time))
        != MovieWriter::Append::accepted)
        throw Failure::writer(writerError(QStringLiteral("a frame was refused")));
    lastTicks = tick;
    lastProgress = clock();
}

bool VideoSink::finish(const ShareRender::StopFlag& stop)
{
    if (mixer) {
        while (mixer->framesMixed() < mixer->plan().totalFrames) {
            wait(Input::audio, stop, std::nullopt);
            while (isReady(Input::audio) && mixer->framesMixed() < mixer->plan().totalFrames) {
                if (!appendSoundBlock())
                    break;
            }
        }
        soundDone = true;
    }
    if (auto finished = writer->finish(); !finished)
        throw Failure::writer(finished.error().message.isEmpty() ? QStringLiteral("the file could not be finished")
                                                                 : finished.error().message);
    return mixer != nullptr;
}

void VideoSink::cancel()
{
    if (writer && writer->status() == MovieWriter::Status::writing)
        writer->cancel();
}

double VideoSink::soundSeconds() const
{
    return mixer ? double(mixer->framesMixed()) / mixer->plan().sampleRate : 0;
}
