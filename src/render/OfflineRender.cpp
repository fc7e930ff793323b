#include "render/OfflineRender.h"

#include "platform/files/PartialFiles.h"

#include "platform/media/AudioPackets.h"
#include "platform/media/MovieReader.h"
#include "render/RenderWatchdog.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace OfflineRender
{

using platform::media::AudioPacketReader;
using platform::media::MediaTime;
using platform::media::MovieReader;
using platform::media::MovieWriter;

namespace
{

constexpr double kFrameStep = 1.0 / 60;
// Sound is read no further than this ahead of the pictures written, so the muxer's
// interleaving never holds more than a few seconds of it.
constexpr double kSoundLeadSeconds = 4;
// What the drawing threads may hold at once beyond the reader and the encoder: at 4K
// each holds about 87 MiB (three threads), at 1080p about 22 MiB (no bound below the
// machine's). Each thread fewer at 4K takes about 5 % off the render's peak memory.
constexpr int64_t kDrawingBudget = 288LL << 20;

bool within(const std::vector<IdleSpan>& spans, double t)
{
    return std::ranges::any_of(spans, [t](const IdleSpan& s) { return s.start <= t && t < s.end; });
}

// One render's shared state.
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
    std::optional<Failure> failure; // set by the step that claimed the gate
    bool stopping = false; // every pump stops at its next sample
    double videoOutputTime = -1; // output time of the last frame written
    bool videoDone = false;

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // The first way of ending wins; the others do nothing.
    void fail(RenderError error)
    {
        if (!gate->claim())
            return;
        if (timer)
            timer->cancel();
        {
            std::lock_guard lock(mutex);
            failure = std::move(error);
        }
        stopEverything();
    }

    // Reading stops; writing too, unless the finish has begun.
    void stopEverything()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        for (auto& reader : audio)
            reader->cancel();
        std::lock_guard control(writerControl);
        if (!finishing && writer && writer->status() == MovieWriter::Status::writing)
            writer->cancel();
    }
};

QString writerText(const MovieWriter& writer)
{
    const auto failure = writer.failure();
    return failure ? failure->message : QString();
}

} // namespace

int drawingThreads()
{
    // Drawing a frame costs about what encoding it does; the encoder takes threads of
    // its own, so drawing gets half the machine, at least one and at most six.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / 2, 1, 6);
}

int64_t drawingThreadBytes(QSize source, QSize canvas)
{
    const auto pixels = [](QSize s) { return s.isValid() ? int64_t(s.width()) * s.height() : 0; };
    // BGRA canvas and spare picture (4 bytes a pixel), 4:2:0 pictures (1.5 bytes).
    return (4 * pixels(canvas) + 4 * pixels(source)) + (3 * pixels(canvas) + 3 * pixels(source)) / 2;
}

int drawingThreads(QSize source, QSize canvas)
{
    const int64_t each = drawingThreadBytes(source, canvas);
    const int most = drawingThreads();
    if (each <= 0)
        return most;
    return int(std::clamp<int64_t>(kDrawingBudget / each, 1, most));
}

std::expected<Result, Failure> run(const Job& job, std::unique_ptr<MovieReader> reader)
{
    auto render = std::make_shared<Render>();
    std::vector<platform::media::EncodedAudioFormat> audioFormats;
    if (job.withAudio) {
        for (int i = 0; i < reader->audioTrackCount(); ++i) {
            // A track that cannot be opened as stored is left out.
            auto track = AudioPacketReader::open(job.movieURL, i);
            if (!track)
                continue;
            audioFormats.push_back((*track)->format());
            render->audio.push_back(std::move(*track));
        }
    }

    const QString partialURL = StagingEngine::partialURL(job.destination, QStringLiteral("partial"));
    const platform::files::partials::Noted notedPartial(partialURL);
    MovieWriter::Settings settings;
    settings.path = partialURL;
    settings.container = job.container;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime::invalid();
    settings.sessionStart = MediaTime::zero();
    MovieWriter::VideoTrack video;
    video.width = job.outputSize.width();
    video.height = job.outputSize.height();
    video.framesPerSecond = 60;
    video.averageBitRate
        = std::max<int64_t>(4 * int64_t(job.outputSize.width()) * job.outputSize.height(), job.minimumBitRate);
    video.maxKeyFrameInterval = 120;
    settings.tracks.push_back(video);
    for (const auto& format : audioFormats)
        settings.tracks.push_back(MovieWriter::PassthroughAudioTrack { format });
    auto started = MovieWriter::start(settings);
    if (!started)
        return std::unexpected(RenderError { RenderError::Kind::writerFailed, started.error().message });
    render->writer = std::move(*started);
    // From here the partial file exists, and every way out but publishing removes it.
    const auto removePartial = [&] { (void)platform::files::removeFile(partialURL); };

    std::unique_ptr<MovieReader> camera;
    if (job.cameraURL) {
        auto cameraOpened = MovieReader::open(*job.cameraURL);
        if (!cameraOpened) {
            render->writer->cancel();
            removePartial();
            return std::unexpected(cameraOpened.error());
        }
        if ((*cameraOpened)->hasVideo())
            camera = std::move(*cameraOpened);
    }

    render->timer = std::make_unique<StallTimer>(job.watchdogLabel, render->gauge, render->gate, [render] {
        {
            std::lock_guard lock(render->mutex);
            render->failure = RenderError { RenderError::Kind::stalled, {} };
        }
        render->stopEverything();
    });
    render->timer->start();

    // Three stages overlap: the reader decodes frames and hands them to the drawing
    // threads in order, the drawers draw and convert them in any order, and the writer
    // hands them to the encoder in order. The reader never waits on the encoder (only on
    // the number of frames in flight), so decoding goes on while the encoder is busy and
    // the encoder is fed while the reader decodes. A bounded number are in flight at once.
    struct DrawJob {
        int64_t sequence = 0;
        QImage source;
        FrameContext frame;
    };
    // A drawn frame, already in the encoder's form: converting on the drawing threads
    // spreads the conversion over the cores and lets each drawer reuse its canvas instead
    // of handing it on. No picture for a frame drawn after a stop.
    struct DrawnFrame {
        std::optional<platform::media::VideoPicture> picture;
        double outputTime = 0;
    };
    if (job.drawsDecoded)
        reader->setHandsOnDecoded(true);
    const int threads = drawingThreads(reader->info().naturalSize, job.outputSize);
    // One frame for each drawer and one waiting: each frame in flight holds a decoded
    // picture and then a drawn one, and more ahead does not draw faster.
    const int64_t inFlightLimit = threads + 1;
    std::mutex drawMutex; // guards the fields below
    std::condition_variable drawChanged;
    std::deque<DrawJob> jobs;
    std::map<int64_t, DrawnFrame> drawn;
    int64_t nextSequence = 0; // of the next frame read
    int64_t nextToWrite = 0;
    int64_t handedOn = 0; // frames the writer is done with: the one it holds still counts as in flight
    bool readingDone = false; // the reader handed on its last frame
    bool writingDone = false; // the writer took its last frame, or gave up
    bool noMoreJobs = false;
    std::vector<std::thread> drawers;
    const platform::media::PictureConverter pictures(render->writer->videoSize());
    for (int i = 0; i < threads; ++i) {
        drawers.emplace_back([&] {
            FrameDraw draw = job.makeDraw();
            platform::media::PictureConverter converter(render->writer->videoSize(), pictures);
            platform::media::PictureUnpacker unpacker;
            for (;;) {
                DrawJob next;
                {
                    std::unique_lock lock(drawMutex);
                    drawChanged.wait(lock, [&] { return !jobs.empty() || noMoreJobs; });
                    if (jobs.empty())
                        return;
                    next = std::move(jobs.front());
                    jobs.pop_front();
                }
                DrawnFrame frame { std::nullopt, next.frame.outputTime };
                if (!render->stopped()) {
                    next.frame.unpacker = &unpacker;
                    QImage drawnImage = draw(next.source, next.frame);
                    next.source = QImage();
                    next.frame.decoded = {};
                    // A picture that cannot be converted is dropped by the writer, as a null one is.
                    frame.picture = converter.convert(drawnImage).value_or(platform::media::VideoPicture());
                }
                std::lock_guard lock(drawMutex);
                drawn.emplace(next.sequence, std::move(frame));
                drawChanged.notify_all();
            }
        });
    }

    int64_t framesWritten = 0;
    double lastOutput = -1.0;
    std::thread videoWriter([&] {
        for (;;) {
            DrawnFrame frame;
            {
                std::unique_lock lock(drawMutex);
                drawChanged.wait(lock, [&] { return drawn.contains(nextToWrite) || readingDone; });
                auto it = drawn.find(nextToWrite);
                if (it == drawn.end()) {
                    if (nextToWrite == nextSequence)
                        break; // every frame read was written
                    // The reader ended with frames still being drawn.
                    drawChanged.wait(lock, [&] { return drawn.contains(nextToWrite); });
                    it = drawn.find(nextToWrite);
                }
                frame = std::move(it->second);
                drawn.erase(it);
                ++nextToWrite;
                drawChanged.notify_all();
            }
            const auto handed = [&] {
                frame.picture.reset();
                std::lock_guard lock(drawMutex);
                ++handedOn;
                drawChanged.notify_all();
            };
            if (!frame.picture) {
                handed();
                continue; // drawn after a stop
            }
            const double at = frame.outputTime;
            const auto appended = render->writer->appendVideo(*frame.picture, MediaTime::fromSeconds(at, 600));
            handed();
            if (appended == MovieWriter::Append::notWriting) {
                render->fail(RenderError { RenderError::Kind::frameRefused, writerText(*render->writer) });
                break;
            }
            if (appended == MovieWriter::Append::accepted) {
                lastOutput = at;
                ++framesWritten;
                std::lock_guard lock(render->mutex);
                render->videoOutputTime = at;
                render->changed.notify_all();
            }
        }
        {
            std::lock_guard lock(drawMutex);
            writingDone = true;
            drawChanged.notify_all();
        }
        std::lock_guard lock(render->mutex);
        render->videoDone = true;
        render->changed.notify_all();
    });

    std::thread videoPump([&] {
        double pacingMark = -1.0; // output time of the last frame sent to drawing
        std::optional<MediaTime> firstSourceTime;
        std::optional<MovieReader::VideoFrame> pendingCamera;
        QImage latestCamera;
        bool cameraEnded = !camera;

        while (!render->stopped()) {
            auto next = reader->nextVideoFrame();
            if (!next) {
                render->fail(RenderError { RenderError::Kind::readFailed, next.error().message });
                break;
            }
            if (!*next)
                break;
            render->gauge->touch();
            MovieReader::VideoFrame frame = std::move(**next);
            if (frame.image.isNull() && frame.decoded.isNull())
                continue;
            if (!firstSourceTime)
                firstSourceTime = frame.time;
            const double t = (frame.time - *firstSourceTime).seconds();
            if (job.rawDuration > 0 && job.progress)
                job.progress(std::min(t / job.rawDuration, 1.0));
            if (within(job.removed, t))
                continue;
            const double out = job.remap.output(t);
            if (out < pacingMark + kFrameStep / 2)
                continue;

            if (!cameraEnded) {
                // Camera pictures by their own times; the latest due stays until a newer one is.
                const double cameraTime = t + job.cameraOffset;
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

            FrameContext context;
            context.rawTime = t;
            context.outputTime = out;
            context.previousOutputTime = pacingMark;
            context.camera = latestCamera;
            context.decoded = std::move(frame.decoded);
            if (job.prepare)
                job.prepare(context);
            pacingMark = out;
            std::unique_lock lock(drawMutex);
            // Room for it among the frames in flight, unless the writer gave up.
            drawChanged.wait(lock, [&] { return nextSequence - handedOn < inFlightLimit || writingDone; });
            if (writingDone)
                break;
            jobs.push_back(DrawJob { nextSequence, std::move(frame.image), std::move(context) });
            ++nextSequence;
            drawChanged.notify_all();
        }
        std::lock_guard lock(drawMutex);
        readingDone = true;
        drawChanged.notify_all();
    });
    std::thread audioPump([&] {
        for (size_t i = 0; i < render->audio.size() && !render->stopped(); ++i) {
            AudioPacketReader& track = *render->audio[i];
            const int rate = track.format().sampleRate();
            for (;;) {
                auto packet = track.next();
                if (!packet) {
                    render->fail(RenderError { RenderError::Kind::audioReadFailed, packet.error().message });
                    return;
                }
                if (!*packet)
                    break;
                render->gauge->touch();
                const double ts = (*packet)->presentationTime.seconds();
                if (within(job.droppedAudio, ts))
                    continue;
                const double out = job.remap.output(ts);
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
                    render->fail(RenderError { RenderError::Kind::audioRefused, writerText(*render->writer) });
                    return;
                }
            }
        }
    });

    videoPump.join();
    videoWriter.join();
    audioPump.join();
    {
        std::lock_guard lock(drawMutex);
        noMoreJobs = true;
        drawChanged.notify_all();
    }
    for (auto& drawer : drawers)
        drawer.join();

    // Reading and writing ended: finish, unless a failure or the watchdog ended the render first.
    if (!render->gate->isClaimed()) {
        std::lock_guard control(render->writerControl);
        render->finishing = true;
        auto finished = render->writer->finish();
        if (render->gate->claim()) {
            render->timer->cancel();
            if (!finished) {
                std::lock_guard lock(render->mutex);
                render->failure = RenderError { RenderError::Kind::finishFailed, finished.error().message };
            }
        }
    }
    render->timer->cancel();
    {
        std::lock_guard control(render->writerControl);
        render->writer->cancel(); // nothing left to do when already finished
    }

    std::optional<Failure> failure;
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
        return std::unexpected(RenderError { RenderError::Kind::noFrames, {} });
    }
    if (job.progress)
        job.progress(1.0);
    if (auto published = StagingEngine::publish(partialURL, job.destination); !published) {
        removePartial();
        return std::unexpected(std::visit([](const auto& e) -> Failure { return e; }, published.error()));
    }
    return Result { lastOutput, framesWritten };
}

} // namespace OfflineRender
