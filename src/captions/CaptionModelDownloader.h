#pragma once

#include "captions/CaptionFailure.h"
#include "captions/CaptionModelManifest.h"
#include "captions/CaptionModelStore.h"
#include "captions/CaptionModelTransport.h"
#include "platform/tasks/Cancellation.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

// Why a model download stopped. A plain value; its sentence is message(), its log
// line logLine().
class CaptionModelFailure
{
public:
    enum class Kind { notEnoughSpace, offline, server, damaged, couldNotWrite, couldNotPrepare };

    static CaptionModelFailure notEnoughSpace(qint64 needed, qint64 free)
    {
        return { Kind::notEnoughSpace, needed, free, 0, {} };
    }
    static CaptionModelFailure offline(const QString& reason) { return { Kind::offline, 0, 0, 0, reason }; }
    static CaptionModelFailure server(int code) { return { Kind::server, 0, 0, code, {} }; }
    static CaptionModelFailure damaged(const QString& path) { return { Kind::damaged, 0, 0, 0, path }; }
    static CaptionModelFailure couldNotWrite(const QString& reason) { return { Kind::couldNotWrite, 0, 0, 0, reason }; }
    static CaptionModelFailure couldNotPrepare(const QString& reason)
    {
        return { Kind::couldNotPrepare, 0, 0, 0, reason };
    }

    Kind kind = Kind::offline;
    qint64 needed = 0;
    qint64 free = 0;
    int code = 0;
    // The reason of offline, couldNotWrite and couldNotPrepare; the path of damaged.
    QString text;

    QString logLine() const;
    QString message() const;
    bool operator==(const CaptionModelFailure&) const = default;
};

// The download rate, smoothed: a sample counts only 0.5 s or more after the last.
struct RateMeter {
    struct Sample {
        qint64 bytes = 0;
        double at = 0;
    };
    std::optional<Sample> last;
    std::optional<double> rate;

    // `at` in seconds on a monotonic clock.
    std::optional<double> sample(qint64 bytes, double at);
};

// Gets the on-device Whisper model onto this machine and publishes how far that
// got: fetches the files in order through the transport, resuming partial files,
// checks each against its digest (fetching it once more on a mismatch), retries
// dropped connections and busy servers after fixed pauses, checks free space,
// prepares the model and writes the ready marker.
//
// Lives on the main thread, where its state changes. A run works on a thread of its
// own and hands every change to the main thread with its attempt id; a change of a
// run that is no longer current (paused, deleted, restarted) is dropped.
class CaptionModelDownloader : public QObject
{
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { paused, downloading, checking, failed, notDownloaded, preparing, ready };
        Kind kind = Kind::notDownloaded;
        qint64 have = 0;
        std::optional<double> bytesPerSecond;
        std::optional<CaptionModelFailure> failure;

        static Phase paused(qint64 have) { return { Kind::paused, have, {}, {} }; }
        static Phase downloading(qint64 have, std::optional<double> rate = {})
        {
            return { Kind::downloading, have, rate, {} };
        }
        static Phase checking(qint64 have) { return { Kind::checking, have, {}, {} }; }
        static Phase failed(const CaptionModelFailure& failure, qint64 have)
        {
            return { Kind::failed, have, {}, failure };
        }
        static Phase notDownloaded() { return { Kind::notDownloaded, 0, {}, {} }; }
        static Phase preparing() { return { Kind::preparing, 0, {}, {} }; }
        static Phase ready() { return { Kind::ready, 0, {}, {} }; }
        bool operator==(const Phase&) const = default;
    };

    enum class StageState { pending, active, done, failed };
    struct Stage {
        QString title;
        StageState state = StageState::pending;
        bool operator==(const Stage&) const = default;
    };

    // Makes the downloaded model ready for use; an error says why it would not load.
    using Preparer = std::function<std::expected<void, CaptionFailure::Passed>(const QString& modelFolder)>;
    using FreeBytes = std::function<std::optional<qint64>(const QString& path)>;
    // Waits `seconds`; false when `task` was cancelled first.
    using Sleep = std::function<bool(double seconds, const platform::tasks::Cancellation& task)>;
    using Log = std::function<void(const QString& line)>;

    static constexpr std::array<double, 3> retryDelays { 2, 5, 10 };

    CaptionModelDownloader(CaptionModelStore store, std::shared_ptr<CaptionModelTransport> transport, Preparer preparer,
        CaptionModelManifest::Bases bases, FreeBytes freeBytes = defaultFreeBytes, Sleep sleep = defaultSleep,
        Log log = defaultLog, QObject* parent = nullptr);
    ~CaptionModelDownloader() override;

    static std::optional<qint64> defaultFreeBytes(const QString& path) { return CaptionModelStore::freeBytes(path); }
    static bool defaultSleep(double seconds, const platform::tasks::Cancellation& task) { return task.sleep(seconds); }
    static void defaultLog(const QString& line);

    const Phase& phase() const { return phase_; }
    const std::optional<QString>& retryNote() const { return retryNote_; }
    const CaptionModelStore& store() const { return store_; }
    qint64 totalSize() const { return CaptionModelManifest::totalSize(store_.files); }
    // Whether a run is kept (from start() until it fails, is paused or deleted).
    bool isRunning() const { return run_ != nullptr; }

    // Brings the phase up to date from the disk; refused while a run works.
    void refresh();
    // Starts or resumes the download; the run's cancellation, or none when nothing started.
    std::shared_ptr<platform::tasks::Cancellation> start();
    // Pauses a running download; partial files stay for a later start().
    void cancel();
    // Deletes the model; the bytes freed, or none when refused or failed.
    std::optional<qint64> deleteModel();

    // The words of the download for the person, computed from the phase on each read.
    std::array<Stage, 3> stages() const;
    QString downloadTitle() const;
    QString statusLine() const;

    // An error's reason text, for failures and log lines.
    static QString why(const CaptionTransportFailure& error);
    static QString why(const CaptionFailure::Passed& error);
    static QString why(const platform::files::FileError& error);
    static std::optional<CaptionModelFailure> transient(const CaptionTransportFailure& error);
    static CaptionModelFailure permanent(const CaptionTransportFailure& error);

signals:
    void phaseChanged();
    void retryNoteChanged();

private:
    friend class CaptionModelDownloaderTestAccess;
    struct Link;
    class Run;

    void setPhase(const Phase& phase);
    void setRetryNote(const std::optional<QString>& note);
    void fail(const CaptionModelFailure& failure, quint64 id);
    void tick(qint64 bytes, quint64 id);
    bool isCurrent(quint64 id) const;
    quint64 freshAttempt();

    CaptionModelStore store_;
    std::shared_ptr<CaptionModelTransport> transport_;
    Preparer preparer_;
    CaptionModelManifest::Bases bases_;
    FreeBytes freeBytes_;
    Sleep sleep_;
    Log log_;
    Phase phase_;
    std::optional<QString> retryNote_;
    std::shared_ptr<platform::tasks::Cancellation> run_;
    std::shared_ptr<Link> link_;
    RateMeter rate_;
};

// The time left and the approximate size, as the download texts show them.
namespace CaptionModelText
{
// "about 45 s left", "about 2 min left", "over an hour left"; none without a rate
// above 1 byte a second or with nothing left.
std::optional<QString> remaining(qint64 bytes, std::optional<double> bytesPerSecond);
// "630 MB" in steps of 10 MB below 1 GB, "1.2 GB" from there.
QString approximate(qint64 bytes);
// A byte amount in megabytes below 1,000,000,000 bytes, in gigabytes from there.
QString bytes(qint64 bytes);
} // namespace CaptionModelText
