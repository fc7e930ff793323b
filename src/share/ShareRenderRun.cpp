#include "share/ShareRenderRun.h"

#include "edit/TimeRemap.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "share/GIFSink.h"
#include "share/PCMSource.h"
#include "share/ShareAudioMixer.h"
#include "share/ShareFrameLoop.h"
#include "share/VideoSink.h"

#include <QFileInfo>
#include <QPromise>

#include <pthread.h>
#include <thread>

using platform::media::MovieInfo;
using platform::media::MovieReader;

namespace ShareRender
{

namespace
{

// The sound of one export: its sources (owned here) and the mixer over them.
struct Sound {
    std::unique_ptr<AssetPCMSource> kivo;
    std::map<int, std::unique_ptr<AssetPCMSource>> voices;
    std::unique_ptr<ShareAudioMixer> mixer;

    void cancelReading()
    {
        if (kivo)
            kivo->cancelReading();
        for (auto& [index, voice] : voices)
            voice->cancelReading();
    }
};

Sound openSound(const Job& job)
{
    Sound sound;
    if (!job.audio || job.audio->plan.totalFrames <= 0)
        return sound;
    if (job.audio->kivoSoundURL)
        sound.kivo = AssetPCMSource::open(*job.audio->kivoSoundURL, QStringLiteral("The kivo's sound"));
    for (const auto& [index, file] : job.audio->voiceovers) {
        if (auto voice = AssetPCMSource::open(file.url, file.label))
            sound.voices[index] = std::move(voice);
    }
    if (sound.kivo || !sound.voices.empty()) {
        std::map<int, PCMSource*> voices;
        for (auto& [index, voice] : sound.voices)
            voices[index] = voice.get();
        sound.mixer = std::make_unique<ShareAudioMixer>(job.audio->plan, sound.kivo.get(), std::move(voices));
    }
    return sound;
}

std::unique_ptr<VideoSink> openVideoSink(const Job& job, ShareAudioMixer* mixer)
{
    const int bits = job.output.bitsPerSecond();
    try {
        auto sink = std::make_unique<VideoSink>(job.partialURL, job.canvas, bits, job.fps, mixer, true);
        sink->start();
        return sink;
    } catch (const Failure& refused) {
        platform::log::write(QStringLiteral("Kivo share: this computer's encoder would not write at a constant %1 bps "
                                            "(%2); writing at that rate on average, so the file may come out under "
                                            "the estimate.")
                                 .arg(bits)
                                 .arg(QString::fromStdString(refused.what())));
        removePartial(job.partialURL);
    }
    auto sink = std::make_unique<VideoSink>(job.partialURL, job.canvas, bits, job.fps, mixer, false);
    sink->start();
    return sink;
}

Result runPass(const Job& job, const StopFlag& stop, const ProgressHandler& progress)
{
    if (!(job.canvas.width() >= 2 && job.canvas.height() >= 2))
        throw Failure::writer(QStringLiteral("the picked size is empty"));
    if (job.rawDuration > 0) {
        const double length = TimeRemap(job.plan.steps(job.rawDuration)).output(job.rawDuration);
        if (length < 0.2)
            throw Failure::emptyEdit();
    }

    Source source;
    source.screen.url = job.movieURL;
    auto probed = platform::media::probeMovie(job.movieURL);
    if (!probed || probed->videoTrackCount() == 0)
        throw Failure::unreadable(QFileInfo(job.movieURL).fileName() + QStringLiteral(" has no picture in it"));
    source.screen.info = *probed;
    const double sourceFPS = probed->frameRate > 0 ? probed->frameRate : 60;
    const int expected = expectedFrames(job.plan, job.rawDuration, sourceFPS, job.fps);

    Sound sound = openSound(job);

    if (job.camera && QFileInfo(job.camera->url).isFile()) {
        auto camera = platform::media::probeMovie(job.camera->url);
        if (camera && camera->videoTrackCount() > 0)
            source.camera = Source::Movie { job.camera->url, *camera };
    }

    // An unreadable recording fails here, before a sink or a file is made.
    if (auto readable = MovieReader::open(job.movieURL); !readable) {
        sound.cancelReading();
        throw Failure::unreadable(readable.error().message);
    }

    std::unique_ptr<FrameSink> sink;
    try {
        if (job.output.kind() == Output::Kind::gif)
            sink = std::make_unique<GIFSink>(job.partialURL, job.canvas, job.fps, 2 * expected + 64);
        else
            sink = openVideoSink(job, sound.mixer.get());
    } catch (...) {
        sound.cancelReading();
        throw;
    }

    try {
        const Result result = loop(job, source, *sink, expected, stop, progress);
        sink.reset();
        sound.cancelReading();
        return result;
    } catch (...) {
        sink->cancel();
        sink.reset();
        sound.cancelReading();
        throw;
    }
}

} // namespace

Result render(const Job& job, const StopFlag& stop, const ProgressHandler& progress)
{
    removePartial(job.partialURL);
    try {
        return runPass(job, stop, progress);
    } catch (const Failure&) {
        removePartial(job.partialURL);
        throw;
    } catch (const ShareAudioError& error) {
        removePartial(job.partialURL);
        throw Failure::unreadable(error.sentence());
    } catch (const std::exception& error) {
        removePartial(job.partialURL);
        throw Failure::writer(QString::fromStdString(error.what()));
    } catch (...) {
        removePartial(job.partialURL);
        throw Failure::writer(QStringLiteral("an unknown error"));
    }
}

QFuture<Outcome> run(const Job& job, std::shared_ptr<const StopFlag> stop, ProgressHandler progress)
{
    QPromise<Outcome> promise;
    QFuture<Outcome> future = promise.future();
    promise.start();
    std::thread([job, stop = std::move(stop), progress = std::move(progress), promise = std::move(promise)]() mutable {
        // The kernel keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), "kivo.share.rend");
        try {
            promise.addResult(Outcome(render(job, *stop, progress)));
        } catch (const Failure& failure) {
            promise.addResult(Outcome(std::unexpect, failure));
        }
        promise.finish();
    }).detach();
    return future;
}

} // namespace ShareRender
