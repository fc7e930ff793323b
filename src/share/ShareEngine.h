#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoEdits.h"
#include "edit/KivoLook.h"
#include "share/ShareModel.h"
#include "share/ShareRender.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KivoCompositor;
class ScopedPathMemory;

// Exports one kivo at a time as a movie, a GIF or a copy of the recording, into a folder
// or onto the clipboard, publishing its progress rows while it works. Main thread only;
// the render, the copies and the keeping of a last share run on threads of their own and
// report back here.
class ShareEngine : public QObject
{
    Q_OBJECT
public:
    // The app's hooks, all called on the main thread.
    struct Environment {
        // Whether raw originals are kept after a share.
        std::function<bool()> keepOriginal;
        // Deletes a raw original and what the library remembers of it.
        std::function<void(const QString& movieURL)> removeOriginal;
        // Puts a file on the clipboard.
        std::function<void(const QString& url)> copyToClipboard;
        // The desktop picture used as a backdrop; none when there is none.
        std::function<std::optional<QString>()> wallpaperURL;
        // Where clipboard copies are written.
        std::function<QString()> copiesFolder;
        // Reports a finished share: the file, its format and the kivo's name.
        std::function<void(const QString& url, const QString& format, const QString& kivoName)> didShare;

        // The application's wiring.
        static Environment app();
    };

    explicit ShareEngine(Environment environment, QObject* parent = nullptr);
    ~ShareEngine() override;

    // Shares the kivo; the future completes on the main thread with the outcome, which
    // is also published in `outcome`. Never fails otherwise.
    virtual QFuture<ShareOutcome> share(
        const ShareKivo& kivo, ShareKind kind, ShareQuality quality, const ShareDestination& destination);

    const Environment& environment() const { return environment_; }
    const ShareProgress& progress() const { return progress_; }
    bool isRunning() const { return isRunning_; }
    // None while a share runs; the outcome of the last share afterwards.
    const std::optional<ShareOutcome>& outcome() const { return outcome_; }
    // The stop request of the current share; a fresh one for every admitted share.
    const std::shared_ptr<ShareRender::StopFlag>& stopFlag() const { return stopFlag_; }
    const std::optional<std::vector<int64_t>>& zoomStartFrames() const { return zoomStartFrames_; }
    int expectedFrames() const { return expectedFrames_; }

    // The names of the kivos being exported right now, by any engine. Main thread only.
    static QSet<QString>& sharing();

    static inline const QString alreadySharing
        = QStringLiteral("This kivo is already being shared. Wait for that to finish, then share again.");
    static inline const QString destinationKey = QStringLiteral("share.destination");

    // Names of the output files.
    // The URL itself when nothing is there, else "<base> 2.<ext>", "<base> 3.<ext>", ...
    static QString uniqueURL(const QString& url);
    // ".kivo-partial-" + 8 characters of a new UUID + "-" + the final file's name, beside it.
    static QString partialURL(const QString& finalURL);
    // A kivo's name as one file name: the characters that could reach another folder
    // left out, "Kivo" when nothing usable is left.
    static QString outputName(const QString& kivoName);
    // "mp4", "gif" or "mov".
    static QString fileExtension(ShareKind kind);

    // Folders and housekeeping.
    // The remembered share folder, else "Exports" in the kivos folder. Creates nothing.
    static QString savedFolder(ScopedPathMemory& memory);
    // "Kivo Copies" in the user's cache folder; without one, a folder private to this
    // user in the temporary folder; empty when no such folder can be made.
    static QString defaultCopiesFolder();
    // How an export draws with `compositor`: a copy of it on each drawing thread, the
    // screen picture made where it is drawn.
    static ShareRender::MakeDecodedDraw drawsWith(std::shared_ptr<const KivoCompositor> compositor);
    // Whether the compositor draws two raw times alike: the same moment (zoom, pointer,
    // click rings, keycaps, captions, masks, transition) and the same stage transform.
    static ShareRender::SameDrawing drawsAlike(std::shared_ptr<const KivoCompositor> compositor);
    // The same, given the cache folder the system reports (none) and the temporary folder.
    static QString copiesFolder(const std::optional<QString>& caches, const QString& temporary);
    // Removes entries of the copies folder last changed more than a week before `now`.
    static void sweepOldCopies(const QString& folder, const QDateTime& now);
    // Removes partial files of an export more than an hour old.
    static void sweepStalePartials(const QString& folder, const QDateTime& now);
    // At launch: removes from the share folder and the copies folder the partial files
    // of exports that an earlier run, ended by a kill, left and no running Kivo holds.
    static void sweepLeftovers();
    // Keeps the finished file beside the raw movie as its staged movie. Blocks; the
    // error's description on failure, with the old staged movie kept as publishing says.
    static std::expected<void, QString> keepAsLastShare(const QString& finished, const QString& raw);
    // The display text of a location: at most its last three folders below the home,
    // joined with " › ".
    static QString place(const QString& url);
    // The same with the home folders given, longest match first wins, for tests.
    static QString place(const QString& url, const QStringList& homes);

    // Seconds the shared output plays, with the look's dead-air choice applied.
    static double playedSeconds(const KivoEdits& edits, double rawDuration);
    // The raw duration unchanged for a finished kivo.
    static double playedSeconds(const ShareKivo& of, double rawDuration);

    // Bytes the file is expected to take. `finishedSize` is given only for a finished kivo.
    static int64_t estimate(const ShareKivo& kivo, ShareKind kind, ShareQuality quality, double rawDuration,
        std::optional<QSizeF> finishedSize);

    // The estimate from its parts: seconds played, the recorded file's size and the canvas
    // a video would have.
    static int64_t estimatedBytes(
        ShareKind kind, ShareQuality quality, double seconds, int64_t recordedBytes, QSizeF videoCanvas);
    // 720, 1080 or 2160 pixels.
    static double shortEdge(ShareQuality quality);
    // The canvas of a finished movie of `natural` size at a short edge: its own aspect,
    // even sides, at least 2.
    static QSizeF finishedCanvas(QSizeF natural, double shortEdge);

    // The video bit rate for a canvas: 9.5 Mb/s at 1920 x 1080, growing with the 0.82th
    // power of the pixel count.
    static int64_t bitRate(QSizeF canvas);

    // 1234567 as "1,234,567", whatever the user's locale.
    static QString count(int64_t value);
    static QString editTitle(const EditPlan& plan, const KivoLook& look);
    // Output frame numbers where the zooms start, ascending, duplicates kept.
    static std::vector<int64_t> zoomStartFrames(const EditPlan& plan, double rawDuration, double fps);
    static QString framesTitle(const std::optional<std::vector<int64_t>>& zoomStarts, int64_t done, bool finished);
    static ShareStage captionsStage(int burnedLines);
    // "42% · frame 1,260 of 3,000".
    static QString renderFootline(double fraction, int64_t done, int64_t total);
    // "1920×1080 · mp4".
    static QString kindFormat(ShareKind kind, QSizeF canvas);

    // The render job and its progress rows (a finished kivo is shared as it plays), with the
    // frames it will draw and where its zooms start (none for a finished kivo). Reads the
    // kivo's sidecars and lays out the compositor: it runs away from the main thread, with
    // the backdrop's wallpaper asked for beforehand. Throws ShareRender::Failure.
    struct JobAndStages {
        ShareRender::Job job;
        std::vector<ShareStage> stages;
        int expectedFrames = 0;
        std::optional<std::vector<int64_t>> zoomStarts;
    };
    static JobAndStages buildJob(const ShareKivo& kivo, ShareKind kind, ShareQuality quality, double rawDuration,
        std::optional<QSizeF> natural, bool hasKivoSound, const QString& partial, const QString& fileName,
        const QString& where, const std::optional<QString>& wallpaper);

signals:
    void progressChanged();
    void isRunningChanged();
    void outcomeChanged();

protected:
    // For engines that stand in for this one in tests of what observes it.
    void publishProgress(const ShareProgress& progress);
    void setRunning(bool running);
    ShareOutcome finish(const ShareOutcome& outcome);

private:
    struct Run;
    using Done = std::function<void(const ShareOutcome&)>;

    void run(std::shared_ptr<Run> run);
    void render(std::shared_ptr<Run> run, ShareRender::Job job);
    void copyOriginal(std::shared_ptr<Run> run);
    void finishShare(std::shared_ptr<Run> run, const QString& format, bool mayKeep);
    void apply(const ShareRender::Progress& report);
    void finishCaptionsStage();
    void setStage(ShareStage::ID id, ShareStage::State state, const std::optional<QString>& detail = std::nullopt,
        const std::optional<QString>& title = std::nullopt);

    Environment environment_;
    ShareProgress progress_;
    bool isRunning_ = false;
    std::optional<ShareOutcome> outcome_;
    std::shared_ptr<ShareRender::StopFlag> stopFlag_;
    std::optional<std::vector<int64_t>> zoomStartFrames_;
    int expectedFrames_ = 0;
    // Lets reports from the render thread find this engine while it lives.
    std::shared_ptr<QPointer<ShareEngine>> self_;
    std::shared_ptr<Run> current_;
};
