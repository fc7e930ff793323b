#include "render/StagingEngine.h"

#include "edit/AutoEdit.h"
#include "edit/TimeRemap.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/media/AudioPackets.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "render/RenderWatchdog.h"
#include "render/StagingEnginePlan.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace StagingEngine
{

using platform::media::AudioPacketReader;
using platform::media::MediaTime;
using platform::media::MovieReader;
using platform::media::MovieWriter;

namespace
{

constexpr double kFrameStep = 1.0 / 60;
// The shortest edited movie worth staging, in seconds.
constexpr double kShortestOutput = 0.2;
// Sound is read no further than this ahead of the pictures written, so the muxer's
// interleaving never holds more than a few seconds of it.
constexpr double kSoundLeadSeconds = 4;

bool within(const std::vector<IdleSpan>& spans, double t)
{
    return std::ranges::any_of(spans, [t](const IdleSpan& s) { return s.start <= t && t < s.end; });
}

// One render's shared state. Each piece is touched as the comment says.
struct Render {
    std::shared_ptr<StallGauge> gauge = std::make_shared<StallGauge>();
    std::shared_ptr<ResumeGate> gate = std::make_shared<ResumeGate>();
    std::unique_ptr<StallTimer> timer;
    std::unique_ptr<MovieWriter> writer;
    std::vector<std::unique_ptr<AudioPacketReader>> audio;

    // Finishing and cancelling the writer never run at once: the one waits for the other.
    std::mutex writerControl;
    bool finishing = false; // guarded by writerControl

    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::optional<StageFailure> failure; // set by the step that claimed the gate
    bool stopping = false; // every pump stops at its next sample
    double videoOutputTime = -1; // output time of the last frame written
    bool videoDone = false;

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // The first way of ending wins; the others do nothing.
    void fail(StageFailure error)
    {
        if (!gate->claim())
            return;
        if (timer)
            timer->cancel();
        stopEverything(/*cancelWriting=*/true);
        std::lock_guard lock(mutex);
        failure = std::move(error);
        changed.notify_all();
    }

    void stopEverything(bool cancelWriting)
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        for (auto& reader : audio)
            reader->cancel();
        std::lock_guard control(writerControl);
        if (cancelWriting && !finishing && writer && writer->status() == MovieWriter::Status::writing)
            writer->cancel();
    }
};

QString writerText(const MovieWriter& writer, const QString& otherwise)
{
    const auto failure = writer.failure();
    return failure && !failure->message.isEmpty() ? failure->message : otherwise;
}

} // namespace

QString StagingError::errorDescription() const
{
    switch (kind_) {
    case Kind::unreadable:
        return QStringLiteral("The raw kivo could not be read: ") + detail_;
    case Kind::writerFailed:
        return QStringLiteral("The staged kivo could not be written: ") + detail_;
    case Kind::stalled:
        return QStringLiteral("Staging made no progress for %1 seconds and was stopped.")
            .arg(qint64(StallGauge::kLimitSeconds));
    case Kind::emptyEdit:
        return QStringLiteral(
            "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again.");
    }
    return {};
}

QString describe(const StageFailure& failure)
{
    return std::visit(
        [](const auto& e) -> QString {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T,
                              StagingError> || std::is_same_v<T, PublishError> || std::is_same_v<T, RestoreFailedError>)
                return e.errorDescription();
            else
                return e.message;
        },
        failure);
}

std::optional<QString> currentWallpaperURL()
{
    return platform::desktop::wallpaperPath();
}

int drawingThreads()
{
    // Drawing a frame costs about what encoding it does; the encoder takes threads of
    // its own, so drawing gets half the machine, at least one and at most six.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / 2, 1, 6);
}

std::expected<Result, StageFailure> stage(const RawKivo& kivo, const std::optional<EditPlan>& explicitPlan,
    const Progress& progress, const MakeCompositor& makeCompositor)
{
    const QString& movie = kivo.movieURL;
    auto opened = MovieReader::open(movie);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<MovieReader> reader = std::move(*opened);
    if (!reader->hasVideo())
        return std::unexpected(StagingError::unreadable(QStringLiteral("No video track in the raw file.")));

    // The first audio track's description decides whether there is sound to pass on.
    const bool audioHint = reader->audioTrackCount() > 0 && AudioPacketReader::open(movie, 0).has_value();

    const QSize natural = reader->info().naturalSize;
    const QSize sourceCanvas(natural.width(), natural.height());
    if (sourceCanvas.width() <= 0 || sourceCanvas.height() <= 0)
        return std::unexpected(StagingError::unreadable(QStringLiteral("The raw video reports a zero size.")));

    EditPlan plan;
    if (explicitPlan) {
        plan = *explicitPlan;
    } else {
        const auto keys = KeystrokeTrack::read(movie);
        const AutoEdit::Performance performance(
            kivo.track, keys ? keys->events : std::vector<KeyEvent> {}, {}, kivo.duration);
        plan = StagingEngine::plan(AutoEdit::make(performance), performance, audioHint);
    }
    const KeystrokeTrack keys = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
    const CaptionTrack captions = CaptionTrack::read(movie);

    const StagingCompositor compositor = makeCompositor(sourceCanvas, plan, keys, captions);
    const QSize canvas = compositor.canvas;
    plan = compositor.plan;
    if (canvas.width() < 2 || canvas.height() < 2)
        return std::unexpected(StagingError::writerFailed(QStringLiteral("The requested output frame is empty.")));

    const double d = kivo.duration;
    const TimeRemap remap(plan.steps(d));
    if (d > 0 && remap.output(d) < kShortestOutput)
        return std::unexpected(StagingError::emptyEdit());
    const std::vector<IdleSpan> removed = plan.removedSpans(d);
    const std::vector<IdleSpan> droppedAudio = plan.droppedAudioSpans(d);

    auto render = std::make_shared<Render>();
    std::vector<platform::media::EncodedAudioFormat> audioFormats;
    if (audioHint) {
        for (int i = 0; i < reader->audioTrackCount(); ++i) {
            // A track that cannot be opened as stored is left out.
            auto track = AudioPacketReader::open(movie, i);
            if (!track)
                continue;
            audioFormats.push_back((*track)->format());
            render->audio.push_back(std::move(*track));
        }
    }

    const QString stagedURL = platform::files::sidecarPath(movie, QStringLiteral("staged.mov"));
    const QString partialURL = StagingEngine::partialURL(stagedURL, QStringLiteral("partial"));

    MovieWriter::Settings settings;
    settings.path = partialURL;
    settings.container = MovieWriter::Container::quickTime;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime::invalid();
    settings.sessionStart = MediaTime::zero();
    MovieWriter::VideoTrack video;
    video.width = canvas.width();
    video.height = canvas.height();
    video.framesPerSecond = 60;
    video.averageBitRate = std::max<int64_t>(4 * int64_t(canvas.width()) * canvas.height(), 8'000'000);
    video.maxKeyFrameInterval = 120;
    settings.tracks.push_back(video);
    for (const auto& format : audioFormats)
        settings.tracks.push_back(MovieWriter::PassthroughAudioTrack { format });
    auto started = MovieWriter::start(settings);
    if (!started)
        return std::unexpected(StagingError::writerFailed(started.error().message));
    render->writer = std::move(*started);
    // From here the partial file exists, and every way out but publishing removes it.
    const auto removePartial = [&] { (void)platform::files::removeFile(partialURL); };

    // The camera picture, when the kivo has one and the stage shows it.
    std::unique_ptr<MovieReader> camera;
    const QString cameraURL = platform::files::sidecarPath(movie, QStringLiteral("camera.mov"));
    if (kivo.track.cameraOffsetMS && compositor.showsCameraBubble && QFileInfo::exists(cameraURL)) {
        auto cameraOpened = MovieReader::open(cameraURL);
        if (!cameraOpened) {
            render->writer->cancel();
            removePartial();
            return std::unexpected(cameraOpened.error());
        }
        if ((*cameraOpened)->hasVideo())
            camera = std::move(*cameraOpened);
    }
    const double cameraOffset = kivo.track.cameraOffsetMS ? double(*kivo.track.cameraOffsetMS) / 1000 : 0;

    render->timer
        = std::make_unique<StallTimer>(QStringLiteral("kivo.staging.watchdog"), render->gauge, render->gate, [render] {
              {
                  std::lock_guard lock(render->mutex);
                  render->failure = StagingError::stalled();
              }
              // Reading stops; writing too, unless the finish has begun.
              render->stopEverything(/*cancelWriting=*/true);
          });
    render->timer->start();

    // Drawing: frames go to the drawing threads in order and come back in any order;
    // they are written in order. A bounded number are in flight at once.
    struct Job {
        int64_t sequence = 0;
        QImage source;
        double rawTime = 0;
        QImage camera;
    };
    const int threads = drawingThreads();
    const int inFlightLimit = threads * 2;
    std::mutex drawMutex;
    std::condition_variable drawChanged;
    std::deque<Job> jobs;
    std::map<int64_t, QImage> drawn;
    bool noMoreJobs = false;
    std::vector<std::thread> drawers;
    for (int i = 0; i < threads; ++i) {
        drawers.emplace_back([&] {
            FrameDraw draw = compositor.makeDraw();
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(drawMutex);
                    drawChanged.wait(lock, [&] { return !jobs.empty() || noMoreJobs; });
                    if (jobs.empty())
                        return;
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                QImage frame = render->stopped() ? QImage() : draw(job.source, job.rawTime, job.camera);
                std::lock_guard lock(drawMutex);
                drawn.emplace(job.sequence, std::move(frame));
                drawChanged.notify_all();
            }
        });
    }

    // The video pump: read, time, thin, draw, write in order.
    int64_t framesWritten = 0;
    double lastOutput = -1.0;
    std::thread videoPump([&] {
        std::map<int64_t, double> outputTimes; // of the frames in flight, by sequence
        int64_t nextSequence = 0;
        int64_t nextToWrite = 0;
        double pacingMark = -1.0; // output time of the last frame sent to drawing
        std::optional<MediaTime> firstSourceTime;
        std::optional<MovieReader::VideoFrame> pendingCamera;
        QImage latestCamera;
        bool cameraEnded = !camera;

        // Writes the drawn frames that are next in order; false once writing failed.
        auto writeReady = [&](bool all) {
            for (;;) {
                QImage frame;
                {
                    std::unique_lock lock(drawMutex);
                    drawChanged.wait(lock, [&] {
                        return drawn.contains(nextToWrite) || nextToWrite == nextSequence
                            || (!all && nextSequence - nextToWrite < inFlightLimit);
                    });
                    auto it = drawn.find(nextToWrite);
                    if (it == drawn.end())
                        return true;
                    frame = std::move(it->second);
                    drawn.erase(it);
                }
                const double at = outputTimes[nextToWrite];
                outputTimes.erase(nextToWrite);
                ++nextToWrite;
                if (frame.isNull())
                    continue; // drawn after a stop
                const auto appended = render->writer->appendVideo(frame, MediaTime::fromSeconds(at, 600));
                if (appended == MovieWriter::Append::notWriting) {
                    render->fail(StagingError::writerFailed(
                        writerText(*render->writer, QStringLiteral("A staged frame was refused."))));
                    return false;
                }
                if (appended == MovieWriter::Append::accepted) {
                    lastOutput = at;
                    ++framesWritten;
                    std::lock_guard lock(render->mutex);
                    render->videoOutputTime = at;
                    render->changed.notify_all();
                }
            }
        };

        bool failed = false;
        while (!render->stopped()) {
            auto next = reader->nextVideoFrame();
            if (!next) {
                render->fail(StagingError::unreadable(
                    next.error().message.isEmpty() ? QStringLiteral("Read failed mid-kivo.") : next.error().message));
                failed = true;
                break;
            }
            if (!*next)
                break;
            render->gauge->touch();
            MovieReader::VideoFrame frame = std::move(**next);
            if (frame.image.isNull())
                continue;
            if (!firstSourceTime)
                firstSourceTime = frame.time;
            const double t = (frame.time - *firstSourceTime).seconds();
            if (d > 0 && progress)
                progress(std::min(t / d, 1.0));
            if (within(removed, t))
                continue;
            const double out = remap.output(t);
            if (out < pacingMark + kFrameStep / 2)
                continue;

            if (!cameraEnded) {
                const double cameraTime = t + cameraOffset;
                for (;;) {
                    if (!pendingCamera) {
                        auto c = camera->nextVideoFrame();
                        if (!c || !*c) {
                            cameraEnded = true;
                            break;
                        }
                        pendingCamera = std::move(**c);
                    }
                    if (pendingCamera->seconds > cameraTime)
                        break;
                    if (!pendingCamera->image.isNull())
                        latestCamera = std::move(pendingCamera->image);
                    pendingCamera.reset();
                }
            }

            pacingMark = out;
            outputTimes[nextSequence] = out;
            {
                std::lock_guard lock(drawMutex);
                jobs.push_back(Job { nextSequence, std::move(frame.image), t, latestCamera });
                ++nextSequence;
                drawChanged.notify_all();
            }
            if (!writeReady(false)) {
                failed = true;
                break;
            }
        }
        if (!failed)
            writeReady(true);
        std::lock_guard lock(render->mutex);
        render->videoDone = true;
        render->changed.notify_all();
    });

    // The audio pump: every kept track's packets as stored, at their output times.
    std::thread audioPump([&] {
        for (size_t i = 0; i < render->audio.size() && !render->stopped(); ++i) {
            AudioPacketReader& track = *render->audio[i];
            const int rate = track.format().sampleRate();
            for (;;) {
                auto packet = track.next();
                if (!packet) {
                    render->fail(StagingError::unreadable(packet.error().message.isEmpty()
                            ? QStringLiteral("An audio track could not be read mid-kivo.")
                            : packet.error().message));
                    return;
                }
                if (!*packet)
                    break;
                render->gauge->touch();
                const double ts = (*packet)->presentationTime.seconds();
                if (within(droppedAudio, ts))
                    continue;
                const double out = remap.output(ts);
                {
                    std::unique_lock lock(render->mutex);
                    render->changed.wait(lock, [&] {
                        return render->stopping || render->videoDone
                            || out <= render->videoOutputTime + kSoundLeadSeconds;
                    });
                    if (render->stopping)
                        return;
                }
                const auto appended
                    = render->writer->appendPassthroughAudio(int(i), **packet, MediaTime::fromSeconds(out, rate));
                if (appended == MovieWriter::Append::notWriting) {
                    render->fail(StagingError::writerFailed(
                        writerText(*render->writer, QStringLiteral("An audio track was refused."))));
                    return;
                }
            }
        }
    });

    videoPump.join();
    audioPump.join();
    {
        std::lock_guard lock(drawMutex);
        noMoreJobs = true;
        drawChanged.notify_all();
    }
    for (auto& drawer : drawers)
        drawer.join();

    // Both pumps ended: finish, unless a failure or the watchdog ended the render first.
    if (!render->gate->isClaimed()) {
        std::lock_guard control(render->writerControl);
        render->finishing = true;
        auto finished = render->writer->finish();
        if (render->gate->claim()) {
            render->timer->cancel();
            if (!finished)
                render->failure = StagingError::writerFailed(
                    finished.error().message.isEmpty() ? QStringLiteral("Finish failed.") : finished.error().message);
        }
    }
    render->timer->cancel();
    {
        std::lock_guard control(render->writerControl);
        render->writer->cancel(); // nothing left to do when already finished
    }

    std::optional<StageFailure> failure;
    {
        std::lock_guard lock(render->mutex);
        failure = render->failure;
    }
    if (failure) {
        removePartial();
        return std::unexpected(*failure);
    }
    if (framesWritten < 1) {
        removePartial();
        return std::unexpected(StagingError::unreadable(QStringLiteral("No frames could be staged.")));
    }
    if (progress)
        progress(1.0);
    if (auto published = publish(partialURL, stagedURL); !published) {
        removePartial();
        return std::unexpected(std::visit([](const auto& e) -> StageFailure { return e; }, published.error()));
    }
    return Result { stagedURL, std::max(lastOutput, 0.0) + kFrameStep, plan };
}

} // namespace StagingEngine
