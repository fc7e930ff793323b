#pragma once

#include "capture/MicCapture.h"
#include "capture/SampleBuffer.h"
#include "platform/media/MediaTime.h"
#include "voiceover/MicrophoneSource.h"
#include "voiceover/VoiceoverOutcome.h"
#include "voiceover/VoiceoverPCMFile.h"

#include <QDateTime>
#include <QFuture>

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The recorder as the voiceover card's model sees it.
class VoiceoverRecording
{
public:
    using AuthorizationStatus = MicCapture::AuthorizationStatus;

    virtual ~VoiceoverRecording() = default;
    // Whether a recording can start now; the failure that stops it otherwise.
    virtual std::optional<VoiceoverFailure> preflight() = 0;
    // Asks for the microphone when that was never asked; the status after.
    virtual QFuture<AuthorizationStatus> requestAccess() = 0;
    // Opens a recording that belongs at `projectTime` (raw seconds), pressed at
    // `pressedAt` on the uptime clock; `now` names the file.
    virtual std::expected<void, VoiceoverFailure> start(
        double projectTime, platform::media::MediaTime pressedAt, const QDateTime& now)
        = 0;
    // Ends the recording and gives its outcome (that of a recording that ended by
    // itself before, when none runs).
    virtual VoiceoverOutcome finish() = 0;
    // Ends the recording and deletes its file.
    virtual void discard() = 0;
    // Seconds written so far; 0 while no recording runs.
    virtual double recordedSeconds() const = 0;
};

// Records one voiceover at a time from a source into a file of the fixed format in
// the in-flight folder, watching the input (nothing arriving, gaps, exact zeros,
// the input going away, a full disk, sleep) and ending on its own when it must.
// Buffers arrive on the source's thread, the watchdog ticks on its own thread;
// one lock guards the session.
class VoiceoverRecorder final : public VoiceoverRecording, public std::enable_shared_from_this<VoiceoverRecorder>
{
public:
    using Authorization = std::function<AuthorizationStatus()>;
    using MakeFile
        = std::function<std::expected<std::unique_ptr<VoiceoverFileWriting>, VoiceoverFailure>(const QString&, int)>;

    const double silenceLimit = 2.0;
    const double discontinuityLimit = 0.5;
    const double digitalSilenceLimit = 3.0;
    // Called with the outcome when a recording ends by itself, on the thread that ended it.
    std::function<void(const VoiceoverOutcome&)> onEnded;

    // `folder` is the voiceover folder; `authorization` defaults to the microphone's
    // status, `makeFile` to a new voiceover file.
    static std::shared_ptr<VoiceoverRecorder> make(std::shared_ptr<VoiceoverSource> source, const QString& folder,
        Authorization authorization = {}, MakeFile makeFile = {});
    ~VoiceoverRecorder() override;

    std::optional<VoiceoverFailure> preflight() override;
    QFuture<AuthorizationStatus> requestAccess() override;
    std::expected<void, VoiceoverFailure> start(
        double projectTime, platform::media::MediaTime pressedAt, const QDateTime& now) override;
    VoiceoverOutcome finish() override;
    void discard() override;
    double recordedSeconds() const override;

    // One buffer from the source, on its thread.
    void receive(const AudioSampleBuffer& buffer);
    // One watchdog tick at `now` on the uptime clock.
    void check(platform::media::MediaTime now);
    // The computer is about to sleep.
    void machineWillSleep();

    struct Session;
    enum class EndingKind { writeFailed, inputStopped, diskFull, slept, nothingArrived, nothingWritten, silent };
    struct Ending {
        EndingKind kind;
        QString text;
    };

private:
    VoiceoverRecorder(
        std::shared_ptr<VoiceoverSource> source, const QString& folder, Authorization authorization, MakeFile makeFile);

    void end(Ending ending);
    void startWatchdog();
    void watchForSleep();
    VoiceoverOutcome finish(bool reporting);
    void teardown();
    VoiceoverOutcome outcome(Session& session);
    void flush(Session& session);
    // In the file's format; nothing for a buffer that gives no frames.
    std::expected<std::optional<PCMBuffer>, QString> convert(const AudioSampleBuffer& buffer, Session& session);
    void written(Session& session, const PCMBuffer& buffer);

    std::shared_ptr<VoiceoverSource> source_;
    QString folder_;
    MakeFile makeFile_;
    Authorization authorization_;

    mutable std::mutex lock_;
    std::condition_variable closed_; // signalled when a close in progress is done
    std::unique_ptr<Session> session_;
    bool finishing_ = false;
    std::optional<VoiceoverOutcome> lastOutcome_;

    struct Watchdog;
    std::shared_ptr<Watchdog> watchdog_;
    struct SleepObserver;
    std::shared_ptr<SleepObserver> sleepObserver_;
};
