#pragma once

#include "capture/CaptureSubject.h"
#include "capture/KivoFailure.h"
#include "capture/RawKivo.h"
#include "capture/SampleBuffer.h"
#include "platform/files/Files.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieWriter.h"
#include "platform/screen/ScreenStream.h"
#include "recording/values/InputTrouble.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class CameraCapture;
class CursorRecorder;
class DisplayVideoWriter;
class FirstFrameGate;
class KeystrokeRecorder;
class LiveFrameBox;
class MicCapture;
namespace platform::audio
{
class AudioStream;
}
namespace platform::devices
{
class VideoSource;
}
namespace platform::tasks
{
class SerialQueue;
}

// One recording: a display, a window, an area or a plugged-in device recorded into a
// movie with its companions (microphone, camera movie, pointer and keystroke tracks),
// from start to the outcome handed back at stop. Also the screen stream of a Go-live
// run (presenting), which writes nothing.
//
// Made with make(); the recording controller makes a new one for every recording.
// start, pause, resume, mark, stop and discard come from one thread (the controller's);
// start and stop block it until they are done. Every media callback runs on the queue
// "kivo.capture.video". The early-stop handler runs on the main thread when a Qt
// application object exists.
class CaptureSession : public std::enable_shared_from_this<CaptureSession>
{
public:
    // How a recording ended.
    class Outcome
    {
    public:
        enum class Kind {
            cut, // stopped normally
            endedEarly, // stopped on its own; the movie up to the failure is kept and complete
            never, // nothing usable was recorded; no movie is left
        };

        static Outcome cut(const RawKivo& kivo) { return Outcome(Kind::cut, kivo, std::nullopt); }
        static Outcome endedEarly(const RawKivo& kivo, const KivoFailure& failure)
        {
            return Outcome(Kind::endedEarly, kivo, failure);
        }
        static Outcome never(const KivoFailure& failure) { return Outcome(Kind::never, std::nullopt, failure); }

        Kind kind() const { return kind_; }
        // The recording, for cut and endedEarly.
        const std::optional<RawKivo>& kivo() const { return kivo_; }
        // The failure, for endedEarly and never.
        const std::optional<KivoFailure>& failure() const { return failure_; }

        bool operator==(const Outcome&) const = default;

    private:
        Outcome(Kind kind, std::optional<RawKivo> kivo, std::optional<KivoFailure> failure)
            : kind_(kind)
            , kivo_(std::move(kivo))
            , failure_(std::move(failure))
        {
        }

        Kind kind_;
        std::optional<RawKivo> kivo_;
        std::optional<KivoFailure> failure_;
    };

    // The capture settings worked out for a window, area or display subject.
    struct ResolvedScreen {
        platform::screen::ContentFilter filter; // what the screen stream shows
        platform::screen::StreamConfiguration config; // size, frame interval, queue depth, audio
        quint32 displayID = 0; // the display the subject lies on (platform/screen/DisplayID.h)
        QRectF subjectFrame; // root pixels: display bounds, window frame or the area
        double scale = 1; // recorded pixels per root pixel: 1 on X11, whatever Qt's scale factor
        qint64 pixelWidth = 0; // the recorded picture
        qint64 pixelHeight = 0;
        bool systemAudioWanted = false; // the "systemAudio" switch when the subject was resolved
        bool operator==(const ResolvedScreen&) const = default;
    };

    // The movie's file name for a recording started at `now`:
    // "Kivo yyyy-MM-dd 'at' HH.mm.ss.mov" in the current time zone, whatever
    // the locale.
    static QString kivoFilename(const QDateTime& now);

    // Creates the movie file of a recording started at `now` in `folder` and
    // returns its path. The folder is made with any missing parents. The file
    // is created empty and exclusively: when a recording started in the same
    // second already has the name, this one gets " 2", " 3", ... before
    // ".mov". No existing file is ever opened, truncated or removed, so the
    // writer may open the returned path for writing, and a failed start may
    // remove it.
    static std::expected<QString, platform::files::FileError> makeMovieFile(
        const QString& folder, const QDateTime& now);

    // Whether a failed write's errno says the disk or the quota is full.
    static bool isDiskFull(int errorCode);
    // Whether a writer's error is a full disk, by its reason or its errno.
    static bool isDiskFull(const std::optional<platform::media::MediaError>& error);

    // Why a start failed: a capture failure, the file system's error (the kivos
    // folder or the movie file), or the media layer's (the writer).
    using StartError = std::variant<KivoFailure, platform::files::FileError, platform::media::MediaError>;
    using EarlyStopHandler = std::function<void(const KivoFailure&)>;

    // What the capture session asks of the windows above it (the camera bubble) and of
    // the library (the identity file); the app wires them at launch. Empty ones do nothing.
    struct Neighbours {
        // Shows the round camera preview fed from the box; on the main thread.
        std::function<void(std::shared_ptr<LiveFrameBox>)> showCameraBubble;
        // Orders the bubble out and drops it; on the main thread.
        std::function<void()> hideCameraBubble;
    };
    static void setNeighbours(Neighbours neighbours);

    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Starts recording `subject` into the kivos folder `into` and returns the movie's path.
    std::expected<QString, StartError> start(
        const CaptureSubject& subject, const QString& into, EarlyStopHandler onEarlyStop);
    // The settings of one screen stream for a window, area or display subject.
    std::expected<ResolvedScreen, KivoFailure> resolveScreen(const CaptureSubject& subject);

    void pause();
    void resume();
    bool isPaused() const;
    // Rolled seconds without pauses, never negative.
    double elapsed() const;
    // Whether the movie on disk holds a whole fragment: from then on a kill keeps some of
    // this recording.
    bool hasWholeFragment() const;
    void mark();
    // Inputs that were wanted for this recording and could not run.
    std::vector<InputTrouble> inputTroubles() const;
    static std::vector<InputTrouble> noting(const InputTrouble& trouble, std::vector<InputTrouble> list);

    // Tears the capture down once and hands back how the recording ended; later and
    // concurrent calls hand back the same outcome.
    Outcome stop();
    // The person asked to stop at `at` (an uptime, a moment ago): no picture, sound or
    // pointer taken after it is kept, however long the stop() that follows takes to
    // come on a busy machine. An earlier time stands. Any thread; nothing before the
    // first picture or once stop() has begun.
    void stopAskedAt(double at);
    // From any thread while start() waits for a plugged-in device's first frame: ends
    // the wait at once, so that start() fails with deviceSentNoPicture. The caller then
    // stops or discards the session as after any failed start.
    void cancelStart();
    // Stops and removes every file this recording made; nothing when a stop had
    // already handed its outcome to someone.
    void discard();
    // The program ends while this session's start is still under way on another thread:
    // every file it made is removed now, any it makes later as soon as it is made, and
    // the log says so. From any thread.
    void abandon();

    // Go live: complete frames of the subject go into `tap`; nothing is written.
    std::expected<void, KivoFailure> startPresenting(
        const CaptureSubject& subject, std::shared_ptr<LiveFrameBox> tap, EarlyStopHandler onEnded);
    void stopPresenting();
    bool isPresenting() const;
    std::optional<ResolvedScreen> presentingResolution() const;

    // A size for messages: "unknown" when not finite or 1,000,000 or more, else the
    // whole number towards zero.
    static QString describe(double value);

    // The live picture of a plugged-in device being recorded, for its card; null when
    // no device runs. Every device frame goes into it.
    std::shared_ptr<LiveFrameBox> devicePreviewSession() const;

    // For tests: the frames handed to the writer so far, and the stream's counts.
    int64_t appendedFrames() const;
    std::optional<platform::screen::ScreenStream::Statistics> streamStatistics() const;
    // The movie writer's counts, once the recording has stopped.
    std::optional<platform::media::MovieWriter::Statistics> writerStatistics() const;

    struct State;

private:
    CaptureSession();

    std::expected<QString, StartError> startRecording(
        const ResolvedScreen& resolved, const CaptureSubject& subject, const QString& into);
    std::expected<QString, StartError> startDevice(const platform::devices::CaptureDevice& device, const QString& into);
    void startCompanions(const QString& movieURL, bool systemAudioWanted);
    void note(InputService service, InputTrouble::Cause cause);
    void startSystemAudio();
    void makeStream(const ResolvedScreen& resolved);
    // Why a screen stream would not start: no access, the window gone, or the reason.
    KivoFailure startFailure(const QString& error) const;
    void onStreamFrame(const platform::screen::StreamFrame& frame);
    void onStreamStopped(const platform::screen::StreamError& error);
    void onDeviceFrame(const QImage& frame, double uptime);
    void appendVideoRetimed(const QImage& image, double uptime);
    void reportEarlyStop(std::function<KivoFailure(double)> make);
    Outcome teardown();
    // Ends the picture at the stop (uptime `stoppedAt`), or where it ended when the
    // recording stopped on its own, and every sound track there once its sound caught up.
    void settleSound(double stoppedAt);
    Outcome finalizeWriter();
    std::optional<KivoFailure> readEarlyFailure();
    void removeCreatedFiles();

    std::unique_ptr<State> state;
};
