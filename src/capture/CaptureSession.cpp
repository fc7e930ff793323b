#include "capture/CaptureSession.h"

#include <QLocale>

#include <cerrno>

namespace
{

QString movieStem(const QDateTime& now)
{
    // The C locale keeps Western digits and the Gregorian calendar whatever
    // the person's settings, so names sort by time.
    return QStringLiteral("Kivo ")
        + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

const QString kMovieExtension = QStringLiteral(".mov");

} // namespace

QString CaptureSession::kivoFilename(const QDateTime& now)
{
    return movieStem(now) + kMovieExtension;
}

std::expected<QString, platform::files::FileError> CaptureSession::makeMovieFile(
    const QString& folder, const QDateTime& now)
{
    if (auto made = platform::files::makeFolder(folder); !made)
        return std::unexpected(made.error());
    return platform::files::createExclusiveUnique(folder, movieStem(now), kMovieExtension);
}

bool CaptureSession::isDiskFull(int errorCode)
{
    return errorCode == ENOSPC || errorCode == EDQUOT;
}

// ---------------------------------------------------------------------------
// The running session.

#include "capture/AudioTail.h"
#include "capture/CameraCapture.h"
#include "capture/CaptureDefaults.h"
#include "capture/CursorRecorder.h"
#include "capture/UnwrittenTracks.h"
#include "capture/DisplayVideoWriter.h"
#include "capture/FirstFrameGate.h"
#include "capture/KeystrokeRecorder.h"
#include "capture/MicCapture.h"
#include "capture/PauseSpans.h"
#include "library/folders/KivoIdentity.h"
#include "live/values/LiveFrameBox.h"
#include "platform/audio/SoundServer.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"
#include "platform/screen/ShareableContent.h"
#include "platform/tasks/FreedMemory.h"
#include "platform/tasks/MainThread.h"
#include "platform/tasks/SerialQueue.h"
#include "platform/tasks/Uptime.h"

#include <QFileInfo>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>
#include <unistd.h>

using platform::media::MediaTime;
namespace screen = platform::screen;

namespace
{

std::mutex neighboursLock;
// Never destroyed: a session may still end on another thread while the process ends.
CaptureSession::Neighbours& neighbours()
{
    static auto* given = new CaptureSession::Neighbours;
    return *given;
}

CaptureSession::Neighbours currentNeighbours()
{
    std::lock_guard guard(neighboursLock);
    return neighbours();
}

int framesPerSecond(const platform::Defaults& defaults)
{
    return defaults.integerValue(QStringLiteral("captureFrameRate")) == 30 ? 30 : 60;
}

double bitRateScale(const platform::Defaults& defaults)
{
    return CaptureDefaults::recordingQuality(defaults) == RecordingQuality::maximum ? 1.5 : 1.0;
}

CaptureQuality storedQuality(const platform::Defaults& defaults)
{
    const auto raw = defaults.stringValue(QStringLiteral("captureQuality"));
    return raw ? CaptureQuality::fromRawValue(*raw).value_or(CaptureQuality::native) : CaptureQuality::native;
}

// The sound of a recording's last moments reaches Kivo after its picture, by each
// source's latency (tens of milliseconds for a microphone, up to two seconds for
// some virtual sources); the stop gives a source up once its sound has not moved
// towards the end for this long.
constexpr double kSoundCatchUpSeconds = 2.5;
// However long sound keeps coming, a stop waits for it at most this long.
constexpr double kSoundCeilingSeconds = 8;

const QString kNeverStarted = QStringLiteral("The recorder never started.");
const QString kNoFrames = QStringLiteral("No frames arrived before the kivo ended.");

} // namespace

struct CaptureSession::State {
    std::unique_ptr<platform::tasks::SerialQueue> videoQueue
        = std::make_unique<platform::tasks::SerialQueue>(QStringLiteral("kivo.capture.video"));
    std::unique_ptr<screen::ScreenStream> stream;
    std::shared_ptr<DisplayVideoWriter> writer; // handed over on the queue
    std::shared_ptr<CursorRecorder> cursor;
    std::shared_ptr<KeystrokeRecorder> keystrokes;
    std::unique_ptr<MicCapture> mic;
    std::unique_ptr<CameraCapture> camera;
    std::shared_ptr<LiveFrameBox> cameraPreview;
    std::optional<screen::ScreenStream::Statistics> lastStatistics;
    std::optional<platform::media::MovieWriter::Statistics> writerStatistics;
    std::unique_ptr<platform::audio::AudioStream> systemAudio;
    std::unique_ptr<AudioTail> systemAudioTail; // taken on the queue
    int framesPerSecond = 60; // of the movie being written
    std::unique_ptr<platform::devices::VideoSource> deviceSession;
    mutable std::mutex previewLock; // guards previewSession
    std::shared_ptr<LiveFrameBox> previewSession; // the device's picture as its card shows it
    QMetaObject::Connection deviceObserver;
    std::optional<CursorTrack> deviceTrack;
    // Made with the session and kept to its end, so that cancelStart() can reach it
    // from any thread.
    std::unique_ptr<FirstFrameGate> deviceFirstFrame = std::make_unique<FirstFrameGate>(*videoQueue);
    std::atomic<bool> startCancelled { false };
    bool windowSubject = false;

    double startedAt = platform::tasks::uptimeSeconds();
    std::optional<KivoFailure> earlyFailure; // queue
    std::mutex handlerLock;
    EarlyStopHandler onEarlyStop;

    std::shared_ptr<LiveFrameBox> liveTapOnQueue;
    mutable std::mutex presentingLock;
    std::optional<ResolvedScreen> presentingResolution;
    std::optional<CaptureSubject> presentingSubject;
    bool presenting = false;

    // Every picture and sound block is kept or left out by when it was captured.
    std::shared_ptr<PauseSpans> pauses = std::make_shared<PauseSpans>();
    mutable std::mutex pauseLock; // guards the caller's side of the pause
    double pausedTotal = 0;
    std::optional<double> pauseStartedDate;

    std::mutex teardownLock;
    std::optional<std::shared_future<Outcome>> teardownTask;
    std::atomic<double> stopAsked { std::numeric_limits<double>::infinity() };

    mutable std::mutex troublesLock;
    std::vector<InputTrouble> troubles;

    std::mutex filesLock;
    std::vector<QString> createdFiles; // every file this recording made, to discard
    QString movieURL; // once made; under filesLock
    bool abandoned = false; // under filesLock; see abandon()
    std::atomic<int64_t> appended { 0 };
    std::atomic<bool> wholeFragment { false }; // set on the video queue

    // Writes the sidecars while rolling; see startSidecarKeeper.
    std::thread sidecarKeeper;
    std::mutex keeperLock;
    std::condition_variable keeperWake;
    bool keeperEnds = false; // under keeperLock
    // The first frame was appended: the keeper writes the sidecars at once rather than
    // at its next round, so that a kill in the first second leaves them too.
    bool frameLanded = false; // under keeperLock

    // Joined before the stop writes the sidecars for the last time.
    void endSidecarKeeper()
    {
        {
            std::lock_guard guard(keeperLock);
            keeperEnds = true;
        }
        keeperWake.notify_all();
        if (sidecarKeeper.joinable())
            sidecarKeeper.join();
    }

    // Whether the quit went on without this start while its writer was being made: the
    // file the writer may have made again goes too.
    bool leftAtQuit(const QString& movie)
    {
        std::lock_guard guard(filesLock);
        if (!abandoned)
            return false;
        (void)platform::files::removeFile(movie);
        return true;
    }

    void madeMovie(const QString& path)
    {
        created(path);
        std::lock_guard guard(filesLock);
        movieURL = path;
    }

    void created(const QString& path)
    {
        {
            std::lock_guard guard(filesLock);
            if (!abandoned) {
                if (std::find(createdFiles.begin(), createdFiles.end(), path) == createdFiles.end())
                    createdFiles.push_back(path);
                return;
            }
        }
        (void)platform::files::removeFile(path);
    }

    // The plugged-in device's stream, its preview box and its unplug watch, ended.
    void endDevice()
    {
        if (deviceSession) {
            deviceSession->stop();
            deviceSession.reset();
        }
        {
            std::lock_guard guard(previewLock);
            previewSession.reset();
        }
        if (deviceObserver) {
            QObject::disconnect(deviceObserver);
            deviceObserver = {};
        }
    }
};

namespace
{

// When the movie's first frame was taken, asked of the capture queue without holding it
// up; none while no frame came or the queue is busy.
std::optional<double> firstFrameUptime(
    platform::tasks::SerialQueue& queue, const std::shared_ptr<DisplayVideoWriter>& writer)
{
    auto answer = std::make_shared<std::promise<std::optional<double>>>();
    auto future = answer->get_future();
    queue.post([writer, answer] { answer->set_value(writer->firstFrameUptime()); });
    if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// A recording ended by SIGKILL or a power cut keeps only what is on disk: cursor.json,
// id.json and keys.json are written from the first frame on and rewritten as it rolls,
// each replaced whole, on a thread of their own, so that such a movie can still be
// staged. The stop writes them a last time once this has ended.
void startSidecarKeeper(CaptureSession::State& s, const QString& movieURL)
{
    s.sidecarKeeper = std::thread(
        [&s, movieURL, cursor = s.cursor, keystrokes = s.keystrokes, deviceTrack = s.deviceTrack, writer = s.writer] {
            pthread_setname_np(pthread_self(), "kivo.sidecars");
            const double began = platform::tasks::uptimeSeconds();
            std::optional<double> firstFrame;
            bool identified = false;
            std::unique_lock lock(s.keeperLock);
            while (!s.keeperEnds) {
                lock.unlock();
                if (!firstFrame && writer)
                    firstFrame = firstFrameUptime(*s.videoQueue, writer);
                // Nothing is written for a movie without a frame: the stop removes such a movie.
                if (firstFrame) {
                    CursorTrack track = cursor ? cursor->snapshot() : deviceTrack.value_or(CursorTrack());
                    if (cursor)
                        track.videoStartOffsetMS = qint64((*firstFrame - cursor->startUptime()) * 1000);
                    if (track.write(movieURL))
                        s.created(CursorTrack::fileBeside(movieURL));
                    if (!identified) {
                        const auto identity = KivoIdentity::ensure(movieURL);
                        if (identity.kind == KivoIdentity::Outcome::Kind::minted
                            || identity.kind == KivoIdentity::Outcome::Kind::replaced)
                            s.created(platform::files::sidecarPath(movieURL, QStringLiteral("id.json")));
                        identified = identity.kind != KivoIdentity::Outcome::Kind::failed;
                    }
                    if (keystrokes) {
                        const KeystrokeTrack keys = keystrokes->snapshot();
                        if (!keys.events.empty() && keys.write(movieURL))
                            s.created(KeystrokeTrack::fileBeside(movieURL));
                    }
                }
                // The frames, sound blocks and these rewrites free as much as they take, but
                // what the allocator keeps of it would grow with the time rolled.
                platform::tasks::giveBackFreedMemory();
                // Often at first, then about a tenth of the time rolled, so that rewriting a
                // long track stays a small share of the work.
                const double wait = std::clamp((platform::tasks::uptimeSeconds() - began) / 10, 1.0, 30.0);
                lock.lock();
                s.keeperWake.wait_for(lock, std::chrono::duration<double>(wait),
                    [&s, &firstFrame] { return s.keeperEnds || (s.frameLanded && !firstFrame); });
            }
        });
}

} // namespace

void CaptureSession::setNeighbours(Neighbours given)
{
    std::lock_guard guard(neighboursLock);
    neighbours() = std::move(given);
}

bool CaptureSession::isDiskFull(const std::optional<platform::media::MediaError>& error)
{
    return error && (error->reason == platform::media::MediaError::Reason::noSpace || isDiskFull(error->code));
}

std::shared_ptr<CaptureSession> CaptureSession::make()
{
    return std::shared_ptr<CaptureSession>(new CaptureSession());
}

CaptureSession::CaptureSession()
    : state(std::make_unique<State>())
{
}

CaptureSession::~CaptureSession()
{
    state->endSidecarKeeper();
    if (state->stream)
        state->stream->stop();
    if (state->deviceSession)
        state->deviceSession->stop();
    if (state->systemAudio)
        state->systemAudio->stop();
    if (state->deviceObserver)
        QObject::disconnect(state->deviceObserver);
    state->cursor.reset();
    state->keystrokes.reset();
    state->mic.reset();
    state->camera.reset();
    // A session dropped without its stop still takes its bubble with it.
    if (state->cameraPreview) {
        state->cameraPreview.reset();
        if (auto hide = currentNeighbours().hideCameraBubble)
            platform::tasks::onMainThread(hide);
    }
    state->deviceFirstFrame.reset();
    // The last owner may be a job on the video queue; the queue cannot join itself there.
    if (state->videoQueue->isCurrent())
        std::thread([queue = std::move(state->videoQueue)] {}).detach();
}

QString CaptureSession::describe(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1'000'000)
        return QStringLiteral("unknown");
    return QString::number(qint64(std::trunc(value)));
}

std::expected<CaptureSession::ResolvedScreen, KivoFailure> CaptureSession::resolveScreen(const CaptureSubject& subject)
{
    auto content = screen::ShareableContent::current();
    if (!content)
        return std::unexpected(KivoFailure::screenPermissionMissing());
    std::optional<QPointF> centre;
    if (const auto* window = subject.window())
        centre = window->frame.center();
    else if (const auto* area = subject.area())
        centre = area->center();
    std::optional<screen::ShareableDisplay> display;
    if (centre)
        for (const auto& candidate : content->displays)
            if (QRectF(candidate.bounds).contains(*centre)) {
                display = candidate;
                break;
            }
    if (!display)
        display = content->mainDisplay();
    if (!display)
        return std::unexpected(KivoFailure::writerFailed(QStringLiteral("No display is available to record.")));
    const screen::ShareableWindow* window = nullptr;
    if (const auto* wanted = subject.window()) {
        window = content->window(wanted->windowID);
        if (!window)
            return std::unexpected(KivoFailure::subjectGone());
    }
    if (subject.kind() == CaptureSubject::Kind::device)
        return std::unexpected(KivoFailure::writerFailed(QStringLiteral("A device subject reached the screen path.")));

    const platform::Defaults& defaults = platform::Defaults::standard();
    const bool hideDesktopIcons = defaults.boolValue(QStringLiteral("hideDesktopIcons")).value_or(false);
    // The desktop icons are the desktop window of the file manager; its other windows stay.
    std::vector<qint64> desktopOwners;
    for (const auto& w : content->windows)
        if (w.isDesktop && w.processID != 0)
            desktopOwners.push_back(w.processID);

    // Displays, windows and areas are measured in X root pixels, which are the device's
    // own pixels: Qt's scale factor (QT_SCALE_FACTOR, Xft.dpi) only scales Qt's logical
    // pixels, so it must not multiply these again.
    const double scale = 1;

    ResolvedScreen resolved;
    resolved.systemAudioWanted = CaptureDefaults::wants(CaptureDefaults::Key::systemAudio, defaults);
    QSizeF source;
    if (window) {
        resolved.filter.kind = screen::ContentFilter::Kind::window;
        resolved.filter.windowID = window->windowID;
        source = window->frame.size();
        resolved.subjectFrame = window->frame;
    } else {
        resolved.filter.kind = screen::ContentFilter::Kind::display;
        resolved.filter.displayBounds = display->bounds;
        resolved.filter.excludedProcessIDs = { qint64(::getpid()) };
        if (hideDesktopIcons && !desktopOwners.empty()) {
            resolved.filter.excludeDesktopWindows = true;
            int staying = 0;
            for (const auto& w : content->windows)
                if (!w.isDesktop
                    && std::find(desktopOwners.begin(), desktopOwners.end(), w.processID) != desktopOwners.end())
                    ++staying;
            // Only desktop-type windows are filtered, whenever they appear; every other window of
            // the file manager is recorded, the ones it opens later as well.
            platform::log::write(
                QStringLiteral("Kivo: desktop icons are left out of this kivo (Settings › Recording); the file "
                               "manager's other windows stay in: ")
                + QString::number(staying) + QStringLiteral(" on screen now, and any it opens during the kivo."));
        }
        if (const auto* area = subject.area()) {
            resolved.config.sourceRect = area->translated(-QPointF(display->bounds.topLeft())).toAlignedRect();
            source = area->size();
            resolved.subjectFrame = *area;
        } else {
            source = display->bounds.size();
            resolved.subjectFrame = display->bounds;
        }
    }
    const QSizeF output = storedQuality(defaults).outputSize(source, scale);
    if (!(output.width() >= 2.0) || !(output.height() >= 2.0))
        return std::unexpected(KivoFailure::writerFailed(QStringLiteral("That subject reports a size of ")
            + describe(source.width()) + QStringLiteral(" × ") + describe(source.height())
            + QStringLiteral(" points, which is too small to record.")));
    resolved.config.width = int(output.width());
    resolved.config.height = int(output.height());
    resolved.config.minimumFrameInterval
        = defaults.integerValue(QStringLiteral("captureFrameRate")) == 30 ? 1.0 / 30 : 1.0 / 60;
    resolved.config.showsCursor = false;
    resolved.config.queueDepth = 8;
    if (resolved.systemAudioWanted) {
        resolved.config.capturesAudio = true;
        resolved.config.excludesCurrentProcessAudio = true;
        resolved.config.sampleRate = 48000;
        resolved.config.channelCount = 2;
    }
    resolved.displayID = display->displayID;
    resolved.scale = scale;
    resolved.pixelWidth = resolved.config.width;
    resolved.pixelHeight = resolved.config.height;
    return resolved;
}

std::expected<QString, CaptureSession::StartError> CaptureSession::start(
    const CaptureSubject& subject, const QString& into, EarlyStopHandler onEarlyStop)
{
    {
        std::lock_guard guard(state->handlerLock);
        state->onEarlyStop = std::move(onEarlyStop);
    }
    if (const auto* device = subject.device())
        return startDevice(*device, into);
    auto resolved = resolveScreen(subject);
    if (!resolved)
        return std::unexpected(resolved.error());
    return startRecording(*resolved, subject, into);
}

void CaptureSession::note(InputService service, InputTrouble::Cause cause)
{
    std::lock_guard guard(state->troublesLock);
    state->troubles = noting({ service, cause }, std::move(state->troubles));
}

std::vector<InputTrouble> CaptureSession::noting(const InputTrouble& trouble, std::vector<InputTrouble> list)
{
    for (const auto& existing : list)
        if (existing.service == trouble.service)
            return list;
    list.push_back(trouble);
    return list;
}

std::vector<InputTrouble> CaptureSession::inputTroubles() const
{
    std::lock_guard guard(state->troublesLock);
    return state->troubles;
}

std::expected<QString, CaptureSession::StartError> CaptureSession::startRecording(
    const ResolvedScreen& resolved, const CaptureSubject& subject, const QString& into)
{
    // The movie file is made exclusively under a name no other recording holds, so
    // that everything removed after a failure is this recording's own.
    auto movie = makeMovieFile(into, QDateTime::currentDateTime());
    if (!movie)
        return std::unexpected(movie.error());
    const QString movieURL = *movie;
    state->madeMovie(movieURL);
    const platform::Defaults& defaults = platform::Defaults::standard();
    const bool micWanted = CaptureDefaults::wants(CaptureDefaults::Key::mic, defaults);
    auto writer = DisplayVideoWriter::make(movieURL, int(resolved.pixelWidth), int(resolved.pixelHeight), micWanted,
        resolved.systemAudioWanted, framesPerSecond(defaults), bitRateScale(defaults));
    if (!writer) {
        (void)platform::files::removeFile(movieURL);
        if (const auto* media = std::get_if<platform::media::MediaError>(&writer.error()))
            return std::unexpected(*media);
        return std::unexpected(std::get<KivoFailure>(writer.error()));
    }
    if (state->leftAtQuit(movieURL))
        return std::unexpected(KivoFailure::writerFailed(kNeverStarted));
    state->writer = *writer; // before the stream exists: no callback sees it half-made
    state->framesPerSecond = framesPerSecond(defaults);
    state->windowSubject = subject.kind() == CaptureSubject::Kind::window;
    startCompanions(movieURL, resolved.systemAudioWanted);

    const std::optional<quint32> windowID
        = subject.window() ? std::optional<quint32>(subject.window()->windowID) : std::nullopt;
    state->cursor = std::make_shared<CursorRecorder>(
        CursorRecorder::DisplayDescription { resolved.displayID, resolved.subjectFrame, resolved.scale }, windowID);
    if (CaptureDefaults::wants(CaptureDefaults::Key::keycaps, defaults)) {
        switch (platform::permissions::inputMonitoring()) {
        case platform::permissions::Status::granted:
            state->keystrokes = std::make_shared<KeystrokeRecorder>();
            break;
        case platform::permissions::Status::notDetermined:
            note(InputService::keycaps, InputTrouble::Cause::notAsked);
            break;
        case platform::permissions::Status::denied:
            note(InputService::keycaps, InputTrouble::Cause::blocked);
            break;
        }
    }

    makeStream(resolved);
    if (resolved.systemAudioWanted && state->writer->hasSystemAudioTrack())
        startSystemAudio();
    bool subjectMissing = false;
    if (auto started = state->stream->start(&subjectMissing); !started) {
        (void)teardown();
        removeCreatedFiles();
        return std::unexpected(startFailure(started.error()));
    }
    state->startedAt = platform::tasks::uptimeSeconds();
    state->cursor->start();
    if (state->keystrokes)
        state->keystrokes->start();
    state->created(CursorTrack::fileBeside(movieURL));
    startSidecarKeeper(*state, movieURL);
    return movieURL;
}

void CaptureSession::makeStream(const ResolvedScreen& resolved)
{
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    state->stream = std::make_unique<screen::ScreenStream>(
        resolved.filter, resolved.config, *state->videoQueue,
        [weak](const screen::StreamFrame& frame) {
            if (auto self = weak.lock())
                self->onStreamFrame(frame);
        },
        [weak](const screen::StreamError& error) {
            if (auto self = weak.lock())
                self->onStreamStopped(error);
        });
    // A picture still waiting for the encoder is the newest one it will take: grabbing
    // more meanwhile only spends what a starved machine needs to encode it. The one being
    // encoded does not hold a grab, so the two go on side by side on a busy machine.
    state->stream->skipWhile([writer = std::weak_ptr<DisplayVideoWriter>(state->writer)] {
        const auto w = writer.lock();
        return w && w->movieWriter().picturesWaiting() > 0;
    });
}

KivoFailure CaptureSession::startFailure(const QString& error) const
{
    if (platform::permissions::screenRecording() != platform::permissions::Status::granted)
        return KivoFailure::screenPermissionMissing();
    if (state->windowSubject)
        return KivoFailure::subjectGone();
    return KivoFailure::writerFailed(error);
}

void CaptureSession::startSystemAudio()
{
    auto monitor = platform::audio::SoundServer::defaultSinkMonitorName();
    if (!monitor) {
        platform::log::write(QStringLiteral("Kivo: the sound server refused the system-audio output (")
            + monitor.error() + QStringLiteral("); the kivo rolls without the computer's sound."));
        note(InputService::sound, InputTrouble::Cause::unavailable);
        return;
    }
    platform::audio::AudioStream::Options options;
    options.sourceName = *monitor;
    options.channels = 2;
    options.sampleRate = DisplayVideoWriter::kAudioSampleRate;
    options.streamName = QStringLiteral("Kivo system audio");
    state->systemAudioTail = std::make_unique<AudioTail>(
        [writer = state->writer](const AudioSampleBuffer& buffer) { writer->appendSystemAudio(buffer); });
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    platform::tasks::SerialQueue* queue = state->videoQueue.get();
    // The stream is stopped before the tail goes (teardown, or the session's end).
    AudioTail* tail = state->systemAudioTail.get();
    auto opened = platform::audio::AudioStream::open(
        options, [weak, queue, tail](const platform::audio::AudioStream::Block& block) {
            if (block.frameCount <= 0 || block.channels <= 0)
                return;
            AudioSampleBuffer buffer;
            buffer.samples.assign(
                block.interleaved, block.interleaved + size_t(block.frameCount) * size_t(block.channels));
            buffer.channels = block.channels;
            buffer.sampleRate = block.sampleRate;
            buffer.presentationTime = MediaTime::fromSeconds(block.captureUptime, kUptimeTimescale);
            // The queue also runs the pictures, and a busy machine can keep sound waiting
            // on it: the stop counts what is still on its way.
            tail->announce();
            queue->post([weak, tail, captured = block.captureUptime, buffer = std::move(buffer)]() mutable {
                auto self = weak.lock();
                if (!self)
                    return;
                tail->landed();
                const auto offset = self->state->pauses->offsetAt(captured);
                if (!self->state->writer || !offset)
                    return;
                buffer.presentationTime -= *offset;
                self->state->systemAudioTail->take(std::move(buffer));
            });
        });
    if (!opened) {
        platform::log::write(QStringLiteral("Kivo: the sound server refused the system-audio output (") + opened.error()
            + QStringLiteral("); the kivo rolls without the computer's sound."));
        note(InputService::sound, InputTrouble::Cause::unavailable);
        return;
    }
    state->systemAudio = std::move(*opened);
}

void CaptureSession::startCompanions(const QString& movieURL, bool systemAudioWanted)
{
    const platform::Defaults& defaults = platform::Defaults::standard();
    auto cause = [](auto status) {
        using S = decltype(status);
        switch (status) {
        case S::authorized:
            return InputTrouble::Cause::unavailable;
        case S::notDetermined:
            return InputTrouble::Cause::notAsked;
        default:
            return InputTrouble::Cause::blocked;
        }
    };
    if (CaptureDefaults::wants(CaptureDefaults::Key::mic, defaults)) {
        if (state->writer->hasMicTrack()) {
            auto mic = std::make_unique<MicCapture>();
            mic->setPauses(state->pauses);
            if (mic->start(state->writer))
                state->mic = std::move(mic);
            else
                note(InputService::mic, cause(MicCapture::requestAccessIfNeeded()));
        } else {
            note(InputService::mic, InputTrouble::Cause::unavailable);
        }
    }
    if (systemAudioWanted && !state->writer->hasSystemAudioTrack())
        note(InputService::sound, InputTrouble::Cause::unavailable);
    if (CaptureDefaults::wants(CaptureDefaults::Key::camera, defaults)) {
        auto camera = std::make_unique<CameraCapture>();
        auto preview = std::make_shared<LiveFrameBox>();
        camera->setLiveBox(preview);
        const bool hadCameraMovie = QFileInfo::exists(CameraCapture::cameraMovieURL(movieURL));
        if (camera->start(movieURL)) {
            if (!hadCameraMovie && !camera->fileURL().isEmpty())
                state->created(camera->fileURL());
            state->camera = std::move(camera);
            state->cameraPreview = preview;
            if (auto show = currentNeighbours().showCameraBubble)
                platform::tasks::onMainThread([show, preview] { show(preview); });
        } else {
            note(InputService::camera, cause(CameraCapture::requestAccessIfNeeded()));
        }
    }
}

void CaptureSession::onStreamFrame(const screen::StreamFrame& frame)
{
    if (frame.status != screen::StreamFrame::Status::complete || frame.image.isNull())
        return;
    if (state->liveTapOnQueue)
        state->liveTapOnQueue->put(frame.image, platform::tasks::uptimeSeconds());
    appendVideoRetimed(frame.image, frame.uptime);
}

void CaptureSession::appendVideoRetimed(const QImage& image, double uptime)
{
    const auto offset = state->pauses->offsetAt(uptime);
    if (!state->writer || !offset || uptime > state->stopAsked.load(std::memory_order_relaxed))
        return;
    const MediaTime time = MediaTime::fromSeconds(uptime, kUptimeTimescale) - *offset;
    if (state->writer->append({ image, time, uptime })) {
        if (!state->wholeFragment.load(std::memory_order_relaxed)
            && state->writer->movieWriter().kept().videoFrames > 0)
            state->wholeFragment = true;
        const int64_t appended = state->writer->appendedFrames();
        if (state->appended.exchange(appended) == 0 && appended > 0) {
            // The movie's time zero, on the clock every track is stamped with.
            if (const auto first = state->writer->firstFrameUptime())
                platform::log::write(QStringLiteral("Kivo: the first picture of %1 was taken at %2 s of uptime.")
                                         .arg(QFileInfo(state->writer->url()).fileName(), QString::number(*first, 'f', 3)));
            {
                std::lock_guard guard(state->keeperLock);
                state->frameLanded = true;
            }
            state->keeperWake.notify_all();
        }
        return;
    }
    const auto error = state->writer->failureError();
    if (!error)
        return; // a frame the writer could not take in time
    if (isDiskFull(error))
        reportEarlyStop([](double elapsed) { return KivoFailure::diskFull(elapsed); });
    else
        reportEarlyStop(
            [message = error->message](double elapsed) { return KivoFailure::captureStopped(message, elapsed); });
}

void CaptureSession::onStreamStopped(const screen::StreamError& error)
{
    // X11 has no grant that can be switched off while recording: a lost display or
    // window is the stream stopping, with its reason.
    reportEarlyStop(
        [message = error.message](double elapsed) { return KivoFailure::captureStopped(message, elapsed); });
}

void CaptureSession::reportEarlyStop(std::function<KivoFailure(double)> make)
{
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    state->videoQueue->post([weak, make = std::move(make)] {
        auto self = weak.lock();
        if (!self || self->state->earlyFailure)
            return;
        double elapsed = 0;
        if (const auto& writer = self->state->writer) {
            const auto first = writer->firstPTS();
            const auto last = writer->lastPTS();
            if (first && last)
                elapsed = (*last - *first).seconds();
        }
        const KivoFailure failure = make(elapsed);
        self->state->earlyFailure = failure;
        EarlyStopHandler handler;
        {
            std::lock_guard guard(self->state->handlerLock);
            handler = self->state->onEarlyStop;
        }
        if (handler)
            platform::tasks::onMainThread([handler, failure] { handler(failure); });
    });
}

void CaptureSession::pause()
{
    {
        std::lock_guard guard(state->pauseLock);
        if (state->pauseStartedDate)
            return;
        state->pauseStartedDate = platform::tasks::uptimeSeconds();
        state->pauses->begin(*state->pauseStartedDate);
    }
    if (state->camera)
        state->camera->pause();
    if (state->cursor)
        state->cursor->setPaused(true);
    if (state->keystrokes)
        state->keystrokes->pause();
}

void CaptureSession::resume()
{
    {
        std::lock_guard guard(state->pauseLock);
        if (!state->pauseStartedDate)
            return;
        const double now = platform::tasks::uptimeSeconds();
        state->pausedTotal += now - *state->pauseStartedDate;
        state->pauseStartedDate.reset();
        state->pauses->end(now);
    }
    if (state->camera)
        state->camera->resume();
    if (state->cursor)
        state->cursor->setPaused(false);
    if (state->keystrokes)
        state->keystrokes->resume();
}

bool CaptureSession::isPaused() const
{
    std::lock_guard guard(state->pauseLock);
    return state->pauseStartedDate.has_value();
}

double CaptureSession::elapsed() const
{
    std::lock_guard guard(state->pauseLock);
    const double now = platform::tasks::uptimeSeconds();
    double e = now - state->startedAt - state->pausedTotal;
    if (state->pauseStartedDate)
        e -= now - *state->pauseStartedDate;
    return std::isfinite(e) && e > 0 ? e : 0;
}

void CaptureSession::mark()
{
    if (state->cursor)
        state->cursor->mark();
}

bool CaptureSession::hasWholeFragment() const
{
    return state->wholeFragment.load();
}

int64_t CaptureSession::appendedFrames() const
{
    return state->appended.load();
}

std::optional<platform::media::MovieWriter::Statistics> CaptureSession::writerStatistics() const
{
    return state->writerStatistics;
}

std::optional<screen::ScreenStream::Statistics> CaptureSession::streamStatistics() const
{
    if (!state->stream)
        return state->lastStatistics;
    return state->stream->statistics();
}

// ---------------------------------------------------------------------------
// Stop and finalize.

CaptureSession::Outcome CaptureSession::stop()
{
    std::shared_future<Outcome> task;
    std::optional<std::promise<Outcome>> mine;
    {
        std::lock_guard guard(state->teardownLock);
        if (state->teardownTask) {
            task = *state->teardownTask;
        } else {
            mine.emplace();
            task = mine->get_future().share();
            state->teardownTask = task;
        }
    }
    if (mine)
        mine->set_value(teardown());
    return task.get();
}

void CaptureSession::stopAskedAt(double at)
{
    // Under the teardown's lock: what is held here is still there, and stop() holds the
    // same afterwards.
    std::lock_guard guard(state->teardownLock);
    // Before the first picture the press is the start's to cancel. Once there is one,
    // the sources it was taken with are all in place (its count is published after).
    if (state->teardownTask || state->appended.load() == 0)
        return;
    if (at < state->stopAsked.load())
        state->stopAsked.store(at); // written only here, under the lock
    if (state->systemAudio)
        state->systemAudioTail->hold();
    if (state->mic)
        state->mic->tail().hold();
    if (state->cursor)
        state->cursor->endTrack();
}

CaptureSession::Outcome CaptureSession::teardown()
{
    // What the sound sources hand on from the stop waits until the picture's end is
    // known. They are held before the stop's time is taken: the pointer's and the
    // sidecars' threads can take a while to join on a busy machine, and sound handed on
    // meanwhile would be written past the stop the picture is held to.
    if (state->systemAudio)
        state->systemAudioTail->hold();
    if (state->mic)
        state->mic->tail().hold();
    const double stoppedAt = std::min(platform::tasks::uptimeSeconds(), state->stopAsked.load());
    // The pointer and the keys end at the stop, not once the sound has settled. Stopping
    // again later hands back the same track.
    if (state->cursor)
        (void)state->cursor->stop();
    if (state->keystrokes)
        (void)state->keystrokes->stop();
    state->endSidecarKeeper();
    if (state->stream) {
        state->stream->stop();
        state->lastStatistics = state->stream->statistics();
        state->stream.reset();
    }
    State* s = state.get();
    state->videoQueue->sync([s] { s->liveTapOnQueue.reset(); });
    {
        std::lock_guard guard(state->presentingLock);
        state->presentingResolution.reset();
        state->presentingSubject.reset();
        state->presenting = false;
    }
    if (state->deviceFirstFrame)
        state->deviceFirstFrame->cancel();
    state->endDevice();
    settleSound(stoppedAt);
    if (state->systemAudio) {
        state->systemAudio->stop();
        state->systemAudio.reset();
    }
    Outcome outcome = finalizeWriter();
    // What the recording freed goes back before the staging that follows takes its own.
    platform::tasks::giveBackFreedMemory();
    return outcome;
}

void CaptureSession::settleSound(double stoppedAt)
{
    // The picture has stopped: its last frame lasts one frame at the movie's rate. When
    // the picture was behind at the stop (a starved or busy machine hands frames on late
    // and few), the last one is held on to the stop, so that the seconds rolled up to it
    // and their sound are kept. A recording that stopped on its own ends with its last
    // picture, where its failure came.
    std::optional<MediaTime> end;
    State* s = state.get();
    QString movie;
    state->videoQueue->sync([s, &end, &movie, stoppedAt] {
        if (!s->writer || !s->writer->lastPTS())
            return;
        movie = QFileInfo(s->writer->url()).fileName();
        if (!s->earlyFailure) {
            const auto pausedSince = s->pauses->openSince();
            const double at = pausedSince ? std::min(*pausedSince, stoppedAt) : stoppedAt;
            const MediaTime offset = s->pauses->offsetAt(at).value_or(s->pauses->total());
            s->writer->holdLastPictureUntil(MediaTime::fromSeconds(at, kUptimeTimescale) - offset);
        }
        end = *s->writer->lastPTS() + MediaTime(1, std::max(s->framesPerSecond, 1));
    });
    if (!end)
        return; // no picture: no sound is written either
    AudioTail* system = state->systemAudio ? state->systemAudioTail.get() : nullptr;
    AudioTail* mic = state->mic ? &state->mic->tail() : nullptr;
    for (AudioTail* tail : { system, mic })
        if (tail)
            tail->cut(*end);
    struct Source {
        AudioTail* tail;
        bool live;
        const char* name;
    };
    const bool paused = isPaused();
    const Source sources[] = {
        { system, system && !state->systemAudio->failed(), "computer's sound" },
        { mic, mic && state->mic->isRecording(), "microphone" },
    };
    // While paused no sound is taken, so none can catch up; nor from a source gone. The
    // sources are waited for side by side: each has its quiet time from the same moment.
    // A starved machine hands the sound on seconds late: it is waited for while it keeps
    // coming, and given up once a source's sound has not moved for a while.
    const auto waitBegan = std::chrono::steady_clock::now();
    const double deadline = platform::tasks::uptimeSeconds() + kSoundCeilingSeconds;
    if (!paused)
        for (const Source& source : sources)
            if (source.tail && source.live)
                source.tail->waitUntilReached(
                    kSoundCatchUpSeconds, deadline - platform::tasks::uptimeSeconds(), waitBegan);
    const bool ceilingReached = platform::tasks::uptimeSeconds() >= deadline;
    if (system || mic)
        platform::log::write(QStringLiteral("Kivo: the sound of %1 settled %2 s after the stop.")
                                 .arg(movie, QString::number(platform::tasks::uptimeSeconds() - stoppedAt, 'f', 3)));
    for (const Source& source : sources) {
        if (!source.tail)
            continue;
        const AudioTail::Ending ending = source.tail->ending();
        if (ending.kind == AudioTail::Ending::Kind::reached)
            continue;
        QString why;
        if (ending.kind == AudioTail::Ending::Kind::leapedPast)
            why = QStringLiteral("its source skipped that sound (samples lost on the way)");
        else if (paused)
            why = QStringLiteral("the kivo was stopped while paused");
        else if (!source.live)
            why = QStringLiteral("its source went away");
        else if (ceilingReached)
            why = QStringLiteral("its source was still catching up when the stop had waited %1 s for it")
                      .arg(QString::number(kSoundCeilingSeconds, 'f', 0));
        else if (ending.kind == AudioTail::Ending::Kind::nothing)
            why = QStringLiteral("its source sent no sound up to the picture's end");
        else
            why = QStringLiteral("its source sent nothing more for %1 s after the stop")
                      .arg(QString::number(kSoundCatchUpSeconds, 'f', 1));
        const QString shortBy = ending.kind == AudioTail::Ending::Kind::nothing
            ? QStringLiteral("has no sound")
            : QStringLiteral("ends %1 s before the picture").arg(QString::number(ending.missingSeconds, 'f', 3));
        platform::log::write(
            QStringLiteral("Kivo: the %1 track of %2 %3: %4.").arg(QLatin1String(source.name), movie, shortBy, why));
    }
}

std::optional<KivoFailure> CaptureSession::readEarlyFailure()
{
    std::optional<KivoFailure> failure;
    State* s = state.get();
    state->videoQueue->sync([s, &failure] { failure = s->earlyFailure; });
    return failure;
}

CaptureSession::Outcome CaptureSession::finalizeWriter()
{
    if (state->mic) {
        state->mic->stop();
        state->mic.reset();
    }
    // camera.mov's time zero is its first frame, not the moment the camera was asked
    // to start: a camera can take most of a second to deliver its first picture.
    std::optional<double> cameraFirstFrame;
    if (auto camera = std::move(state->camera)) {
        camera->stop();
        cameraFirstFrame = camera->firstFrameTime();
        state->camera.reset();
    }
    if (state->cameraPreview) {
        state->cameraPreview.reset();
        if (auto hide = currentNeighbours().hideCameraBubble)
            platform::tasks::onMainThread(hide);
    }
    std::shared_ptr<DisplayVideoWriter> writer;
    State* s = state.get();
    state->videoQueue->sync([s, &writer] { writer = std::move(s->writer); });
    auto never = [this](const QString& reason) {
        return Outcome::never(readEarlyFailure().value_or(KivoFailure::writerFailed(reason)));
    };
    if (!writer)
        return never(kNeverStarted);
    CursorTrack track;
    std::shared_ptr<CursorRecorder> cursor = state->cursor;
    if (cursor)
        track = cursor->stop();
    else if (state->deviceTrack)
        track = *state->deviceTrack;
    else
        return never(kNeverStarted);
    const auto closed = writer->finish();
    state->writerStatistics = writer->movieWriter().statistics();
    state->cursor.reset();
    state->deviceTrack.reset();
    double duration = 0;
    if (writer->firstPTS() && writer->lastPTS())
        duration = (*writer->lastPTS() - *writer->firstPTS()).seconds();
    auto early = readEarlyFailure();
    // A movie that could not be closed ends early like one whose disk filled while
    // rolling, at what the file kept.
    if (!closed && !early)
        early = isDiskFull(closed.error()) ? KivoFailure::diskFull(duration)
                                           : KivoFailure::captureStopped(closed.error().message, duration);
    const QString movieURL = writer->url();

    if (writer->appendedFrames() <= 0) {
        if (state->keystrokes) {
            (void)state->keystrokes->stop();
            state->keystrokes.reset();
        }
        if (auto removed = platform::files::removeFile(movieURL); !removed)
            platform::log::write(QStringLiteral("Kivo: could not remove empty kivo file at ") + movieURL
                + QStringLiteral(": ") + removed.error().message);
        // No kivo is left, so nothing that was written beside it while rolling stays either.
        removeCreatedFiles();
        return Outcome::never(early.value_or(KivoFailure::writerFailed(kNoFrames)));
    }

    if (const auto firstUptime = writer->firstFrameUptime()) {
        if (cursor)
            track.videoStartOffsetMS = qint64((*firstUptime - cursor->startUptime()) * 1000);
    }
    // Both movies' first frames are stamped on the same clock with pauses left out.
    if (const auto firstPicture = writer->firstPTS();
        firstPicture && cameraFirstFrame && QFileInfo::exists(CameraCapture::cameraMovieURL(movieURL))) {
        const double offset = (firstPicture->seconds() - *cameraFirstFrame) * 1000;
        if (std::isfinite(offset))
            track.cameraOffsetMS = qint64(offset);
    }
    // A folder that stopped taking new files still has the movie it holds open: the
    // track is kept until it takes files again, and the person is told.
    std::optional<QString> trackUnwritten;
    if (const auto written = track.write(movieURL); !written) {
        UnwrittenTracks::keep(movieURL, track);
        trackUnwritten = UnwrittenTracks::sentence(written.error());
        platform::log::write(QStringLiteral("Kivo: ") + *trackUnwritten);
    }
    state->created(CursorTrack::fileBeside(movieURL));
    const auto identity = KivoIdentity::ensure(movieURL);
    if (identity.kind == KivoIdentity::Outcome::Kind::minted || identity.kind == KivoIdentity::Outcome::Kind::replaced)
        state->created(platform::files::sidecarPath(movieURL, QStringLiteral("id.json")));
    if (auto keystrokes = std::move(state->keystrokes)) {
        const KeystrokeTrack keys = keystrokes->stop();
        if (!keys.events.empty() && keys.write(movieURL))
            state->created(KeystrokeTrack::fileBeside(movieURL));
    }
    RawKivo kivo { movieURL, std::max(duration, RawKivo::kShortestDurationSeconds), track };
    kivo.trackUnwritten = trackUnwritten;
    if (!early && closed)
        kivo.lastPicture = writer->lastImage();
    return early ? Outcome::endedEarly(kivo, *early) : Outcome::cut(kivo);
}

void CaptureSession::discard()
{
    bool alreadyStopping = false;
    {
        std::lock_guard guard(state->teardownLock);
        alreadyStopping = state->teardownTask.has_value();
    }
    const Outcome outcome = stop();
    if (alreadyStopping || outcome.kind() == Outcome::Kind::never)
        return;
    removeCreatedFiles();
}

void CaptureSession::abandon()
{
    QString movie;
    {
        std::lock_guard guard(state->filesLock);
        if (state->abandoned)
            return;
        state->abandoned = true;
        movie = state->movieURL;
    }
    removeCreatedFiles();
    platform::log::write(movie.isEmpty()
            ? QStringLiteral("Kivo: the recording left starting at the quit had written nothing.")
            : QStringLiteral(
                "Kivo: the recording left starting at the quit is removed: %1 and what beside it bears its "
                "name.")
                  .arg(QFileInfo(movie).fileName()));
}

void CaptureSession::removeCreatedFiles()
{
    std::vector<QString> files;
    {
        std::lock_guard guard(state->filesLock);
        files = std::exchange(state->createdFiles, {});
        // The movie's name was this recording's alone, so what bears it is this
        // recording's too, whoever wrote it: the library gives a rolling movie its id.
        if (!state->movieURL.isEmpty())
            for (const QString& sidecar :
                { QStringLiteral("id.json"), QStringLiteral("cursor.json"), QStringLiteral("keys.json") })
                files.push_back(platform::files::sidecarPath(state->movieURL, sidecar));
    }
    for (const QString& file : files)
        (void)platform::files::removeFile(file);
}

// ---------------------------------------------------------------------------
// Plugged-in devices.

std::expected<QString, CaptureSession::StartError> CaptureSession::startDevice(
    const platform::devices::CaptureDevice& device, const QString& into)
{
    if (platform::permissions::camera() == platform::permissions::Status::denied)
        return std::unexpected(KivoFailure::cameraPermissionMissing());
    auto provider = platform::devices::VideoDevices::current();
    const auto listed = provider->devices();
    if (std::none_of(listed.begin(), listed.end(), [&](const auto& d) { return d.uniqueID == device.uniqueID; }))
        return std::unexpected(KivoFailure::deviceGone());
    if (auto made = platform::files::makeFolder(into); !made)
        return std::unexpected(made.error());
    auto opened = provider->open(device);
    if (!opened)
        return std::unexpected(KivoFailure::deviceGone());
    state->deviceSession = std::move(*opened);
    {
        std::lock_guard guard(state->previewLock);
        state->previewSession = std::make_shared<LiveFrameBox>();
    }
    const QString name = device.name;
    auto endDevice = [this] { state->endDevice(); };
    std::weak_ptr<CaptureSession> weak = weak_from_this();
    // An unplug shows as the device leaving the provider's list.
    state->deviceObserver = QObject::connect(
        provider.get(), &platform::devices::VideoDeviceProvider::changed, provider.get(),
        [weak, provider = std::weak_ptr(provider), device] {
            auto self = weak.lock();
            auto source = provider.lock();
            if (!self || !source)
                return;
            const auto now = source->devices();
            if (std::any_of(now.begin(), now.end(), [&](const auto& d) { return d.uniqueID == device.uniqueID; }))
                return;
            self->reportEarlyStop([name = device.name](double elapsed) {
                return KivoFailure::captureStopped(name + QStringLiteral(" was unplugged."), elapsed);
            });
        },
        Qt::DirectConnection);
    // A stream that fails on its own ends the recording as an unplug does.
    state->deviceSession->setEnded([weak, name](const platform::devices::StreamEnd& end) {
        auto self = weak.lock();
        if (!self)
            return;
        const bool gone = end.kind == platform::devices::StreamEnd::Kind::deviceGone;
        self->reportEarlyStop([name, gone](double elapsed) {
            return KivoFailure::captureStopped(
                gone ? name + QStringLiteral(" was unplugged.") : QStringLiteral("The device capture failed."),
                elapsed);
        });
    });
    platform::tasks::SerialQueue* queue = state->videoQueue.get();
    auto started = state->deviceSession->start([weak, queue](const QImage& frame, double uptime) {
        queue->post([weak, frame, uptime] {
            if (auto self = weak.lock())
                self->onDeviceFrame(frame, uptime);
        });
    });
    if (!started) {
        endDevice();
        return std::unexpected(KivoFailure::deviceGone());
    }
    auto first = state->deviceFirstFrame->wait(8.0);
    if (state->startCancelled)
        state->deviceFirstFrame->cancel();
    first.waitForFinished();
    const std::optional<QSize> size = first.result();
    if (!size) {
        endDevice();
        return std::unexpected(KivoFailure::deviceSentNoPicture(name));
    }
    platform::log::write(QStringLiteral("Kivo: device kivo sized from its first frame at %1 x %2.")
                             .arg(size->width())
                             .arg(size->height()));
    const platform::Defaults& defaults = platform::Defaults::standard();
    const QSizeF fitted = CaptureQuality::fit(QSizeF(*size), storedQuality(defaults).box());
    if (int(fitted.width()) < 1 || int(fitted.height()) < 1) {
        endDevice();
        return std::unexpected(KivoFailure::writerFailed(name + QStringLiteral(" did not report its screen size.")));
    }
    auto movie = makeMovieFile(into, QDateTime::currentDateTime());
    if (!movie) {
        endDevice();
        return std::unexpected(movie.error());
    }
    const QString movieURL = *movie;
    state->madeMovie(movieURL);
    auto writer = DisplayVideoWriter::make(movieURL, int(fitted.width()), int(fitted.height()),
        CaptureDefaults::wants(CaptureDefaults::Key::mic, defaults), false, framesPerSecond(defaults),
        bitRateScale(defaults));
    if (!writer) {
        endDevice();
        // Only the file made for this recording goes; the name was unique.
        (void)platform::files::removeFile(movieURL);
        if (const auto* media = std::get_if<platform::media::MediaError>(&writer.error()))
            return std::unexpected(*media);
        return std::unexpected(std::get<KivoFailure>(writer.error()));
    }
    if (state->leftAtQuit(movieURL)) {
        endDevice();
        return std::unexpected(KivoFailure::writerFailed(kNeverStarted));
    }
    State* s = state.get();
    std::shared_ptr<DisplayVideoWriter> made = *writer;
    state->framesPerSecond = framesPerSecond(defaults);
    state->videoQueue->sync([s, made] { s->writer = made; });
    startCompanions(movieURL, false);
    state->deviceTrack = CursorTrack::deviceTrack(qint64(fitted.width()), qint64(fitted.height()));
    if (state->deviceTrack->write(movieURL))
        state->created(CursorTrack::fileBeside(movieURL));
    startSidecarKeeper(*state, movieURL);
    state->startedAt = platform::tasks::uptimeSeconds();
    return movieURL;
}

void CaptureSession::cancelStart()
{
    state->startCancelled = true;
    state->deviceFirstFrame->cancel();
}

std::shared_ptr<LiveFrameBox> CaptureSession::devicePreviewSession() const
{
    std::lock_guard guard(state->previewLock);
    return state->previewSession;
}

void CaptureSession::onDeviceFrame(const QImage& frame, double uptime)
{
    if (frame.isNull())
        return;
    if (auto preview = devicePreviewSession())
        preview->put(frame, uptime);
    VideoSampleBuffer buffer { frame, MediaTime::fromSeconds(uptime, kUptimeTimescale), uptime };
    if (state->deviceFirstFrame && state->deviceFirstFrame->offer(buffer))
        return;
    appendVideoRetimed(frame, uptime);
}

// ---------------------------------------------------------------------------
// Go live.

std::expected<void, KivoFailure> CaptureSession::startPresenting(
    const CaptureSubject& subject, std::shared_ptr<LiveFrameBox> tap, EarlyStopHandler onEnded)
{
    {
        std::lock_guard guard(state->handlerLock);
        state->onEarlyStop = std::move(onEnded);
    }
    if (subject.kind() == CaptureSubject::Kind::device)
        return std::unexpected(KivoFailure::writerFailed(QStringLiteral(
            "Presenting a plugged-in device is not in this release. Pick a display, a window or an area.")));
    auto resolved = resolveScreen(subject);
    if (!resolved)
        return std::unexpected(resolved.error());
    state->windowSubject = subject.kind() == CaptureSubject::Kind::window;
    makeStream(*resolved);
    if (auto started = state->stream->start(); !started) {
        state->stream.reset();
        return std::unexpected(startFailure(started.error()));
    }
    {
        std::lock_guard guard(state->presentingLock);
        state->presentingResolution = *resolved;
        state->presentingSubject = subject;
    }
    State* s = state.get();
    state->videoQueue->sync([s, tap] { s->liveTapOnQueue = tap; });
    {
        std::lock_guard guard(state->presentingLock);
        state->presenting = true;
    }
    state->startedAt = platform::tasks::uptimeSeconds();
    return {};
}

void CaptureSession::stopPresenting()
{
    State* s = state.get();
    state->videoQueue->sync([s] { s->liveTapOnQueue.reset(); });
    {
        std::lock_guard guard(state->presentingLock);
        state->presentingResolution.reset();
        state->presentingSubject.reset();
        state->presenting = false;
    }
    bool stopping = false;
    {
        std::lock_guard guard(state->teardownLock);
        stopping = state->teardownTask.has_value();
    }
    bool hasWriter = false;
    state->videoQueue->sync([s, &hasWriter] { hasWriter = s->writer != nullptr; });
    if (!hasWriter && !stopping && state->stream) {
        state->stream->stop();
        state->lastStatistics = state->stream->statistics();
        state->stream.reset();
    }
}

bool CaptureSession::isPresenting() const
{
    std::lock_guard guard(state->presentingLock);
    return state->presenting;
}

std::optional<CaptureSession::ResolvedScreen> CaptureSession::presentingResolution() const
{
    std::lock_guard guard(state->presentingLock);
    return state->presentingResolution;
}
