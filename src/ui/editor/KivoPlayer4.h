#pragma once

#include "captions/CaptionsPreview.h"
#include "captions/values/CaptionTrack.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "edit/ClipTimeline.h"
#include "edit/KivoEdits.h"
#include "platform/player/FrameStream.h"
#include "platform/player/MoviePlayer.h"
#include "platform/player/SoundOut.h"
#include "stage/KivoCompositor.h"
#include "ui/editor/PlaybackRule.h"
#include "ui/editor/PreviewAsset.h"
#include "ui/editor/PreviewStillGate.h"
#include "voiceover/PreviewPlayback.h"

#include <QFuture>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Surfaces
{

// Plays one opened kivo in the editor's preview as the finished movie will play: its clips
// in their edited order, trims and cuts passed over, skips at their rate, every frame
// drawn with the kivo's look, and the finished movie's sound. The playhead is kept in raw
// time (seconds into the recorded movie) and output time (seconds into the edited movie).
//
// One per open kivo, made and owned by the editor model. Main thread only: decoding,
// drawing and sound run on the engines' own threads and share nothing with this object
// but the still gate.
class KivoPlayer4 : public QObject, public CaptionsPreview, public PreviewPlayback
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double rawTime READ rawTime NOTIFY rawTimeChanged)
    Q_PROPERTY(double outputTime READ outputTime NOTIFY outputTimeChanged)
    Q_PROPERTY(double outputDuration READ outputDuration NOTIFY outputDurationChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(platform::player::FrameStream* frames READ frames CONSTANT)
    Q_PROPERTY(platform::player::FrameStream* cameraFrames READ cameraFrames NOTIFY cameraFramesChanged)
    Q_PROPERTY(QSizeF sourceSize READ sourceSize NOTIFY sourceSizeChanged)

public:
    // Where the stage camera stands at the playhead.
    struct StageCamera {
        QTransform transform;
        QSizeF canvas;
    };

    // Periodic tick of the playhead while playing (seconds).
    static constexpr double kTickSeconds = 1.0 / 30;
    // Rebuild requests within this many milliseconds make one rebuild.
    static constexpr int kRebuildDebounceMS = 40;
    // The camera movie is put back in step only when it drifts further than this (seconds).
    static constexpr double kCameraDriftSeconds = 0.12;

    // Loads nothing and shows nothing until load().
    KivoPlayer4(QString movieURL, double duration, KivoEdits edits, QObject* parent = nullptr);
    ~KivoPlayer4() override;

    // Reads the sidecars and the picture's size, opens the movie and the camera movie,
    // builds the first preview and starts the tick. Await once, right after creating.
    QFuture<void> load();

    // PreviewPlayback
    void play() override;
    // PreviewPlayback and CaptionsPreview
    void pause() override;
    // Moves the playhead to `raw` (not finite counts as 0), clamped into the recording,
    // frame-exact.
    void seek(double raw) override;
    double rawTime() const override { return rawTime_; }
    bool isPlaying() const override { return isPlaying_; }

    // CaptionsPreview: the same as update(captions).
    void setCaptions(const CaptionTrack& track) override;
    // Debounced: a burst of requests makes one rebuild that carries every request's
    // reason; a new preview movie is built when any of them asked for one.
    void scheduleRebuild(bool asset) override;

    double outputTime() const { return outputTime_; }
    double outputDuration() const { return outputDuration_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }

    // Switches the preview to the staged render size (ignored below 2 or not finite).
    void beginStaged(QSizeF pixels);
    void endStaged();
    // The document's edits changed.
    void update(const KivoEdits& edits);
    // The captions changed.
    void update(const CaptionTrack& captions);
    // The zoom aimed on the preview, left out of the drawn plan; always none while playing.
    void setAiming(std::optional<QUuid> zoom);
    // The preview view's size in pixels.
    void setViewPixels(QSizeF pixels);
    // None before the first preview is drawn or for a playhead that is not finite.
    std::optional<StageCamera> stageCamera() const;

    // Read by views and tests.
    platform::player::MoviePlayer& player() { return *player_; }
    // The camera movie's player, muted; null without a camera movie.
    platform::player::MoviePlayer* cameraPlayer() { return cameraPlayer_.get(); }
    platform::player::FrameStream* frames() const { return player_->frames(); }
    platform::player::FrameStream* cameraFrames() const;
    platform::player::SoundOut& sound() { return *sound_; }
    const QString& movieURL() const { return movieURL_; }
    double duration() const { return duration_; }
    QSizeF sourceSize() const { return sourceSize_; }
    const std::optional<CursorTrack>& track() const { return track_; }
    const KeystrokeTrack& keystrokes() const { return keystrokes_; }
    const CaptionTrack& captions() const { return captions_; }
    const KivoEdits& edits() const { return edits_; }
    const std::optional<QUuid>& aimingZoom() const { return aimingZoom_; }
    const ClipTimeline& timeline() const { return timeline_; }
    std::optional<int> piece() const { return piece_; }
    QSizeF viewPixels() const { return viewPixels_; }
    QSizeF canvas() const { return canvas_; }
    const std::optional<QSizeF>& stagedCanvas() const { return stagedCanvas_; }
    // The camera movie's time for a raw time: the recording's camera offset added.
    double cameraTime(double raw) const;
    // The preview's sound source of the current preview movie; null before load().
    std::shared_ptr<PreviewSound> previewSound() const { return previewSound_; }
    // How far the sound heard is ahead of the picture shown (seconds, negative behind), as
    // last measured while playing; NaN before.
    double soundOffsetSeconds() const { return soundOffset_->load(); }
    // Counts finished rebuilds; an overtaken rebuild does not count.
    quint64 rebuildGeneration() const { return installedGeneration_; }

    // The shape the preview draws: the look's, with iPhone shown as landscape unless the
    // kivo was recorded from a plugged-in device.
    KivoLook::Shape previewShape() const;

signals:
    void isPlayingChanged();
    void rawTimeChanged();
    void outputTimeChanged();
    void outputDurationChanged();
    void problemChanged();
    void cameraFramesChanged();
    void sourceSizeChanged();
    // A rebuild finished and its preview is installed.
    void rebuilt();

private:
    struct Drawing {
        std::shared_ptr<const KivoCompositor> renderer;
        QSizeF canvas;
    };

    void tick(double seconds);
    void step();
    // The picture's clock reached the movie's end while playing.
    void pictureEnded();
    // Output time of raw time `raw` in piece `piece` when that piece holds it, else the
    // nearest one: two reordered clips can share a raw time, the piece tells which is meant.
    double outputFor(double raw, std::optional<int> piece) const;
    void retime();
    void watchClipEnds();
    void startObserving();
    QFuture<void> install(bool rebuildAsset);
    // Makes the look's compositor: canvas-sized pictures blurred and laid over, too slow
    // for the main thread.
    using CompositorRecipe = std::function<std::shared_ptr<const KivoCompositor>()>;
    // How the preview will draw each frame; none when the look cannot be drawn (`problem`
    // says why) and the plain recording plays.
    std::optional<CompositorRecipe> composition();
    // Made on a worker and put in place here; the future ends once it is in place, or
    // once a newer composition overtook it.
    QFuture<void> applyComposition();
    void startSound();
    void stopSound();
    void setRawTime(double raw);
    void setOutputTime(double output);
    void setProblem(std::optional<QString> problem);
    void setPlaying(bool playing);
    void seekTo(double raw, platform::player::MoviePlayer::SeekKind kind);

    std::unique_ptr<platform::player::MoviePlayer> player_;
    std::unique_ptr<platform::player::MoviePlayer> cameraPlayer_;
    std::unique_ptr<platform::player::SoundOut> sound_;
    QString movieURL_;
    double duration_ = 0;
    QSizeF sourceSize_;
    std::optional<CursorTrack> track_;
    // Why the pointer recording did not read, when it is there but unreadable.
    std::optional<QString> trackUnreadable_;
    KeystrokeTrack keystrokes_;
    CaptionTrack captions_;
    KivoEdits edits_;
    std::optional<QUuid> aimingZoom_;
    ClipTimeline timeline_;
    std::optional<int> piece_;
    QTimer observer_;
    QTimer rebuild_;
    bool rebuildAsset_ = false; // some coalesced request asked for a new preview movie
    quint64 requestedGeneration_ = 0;
    quint64 installedGeneration_ = 0;
    // The newest look asked for, read by the workers too: one that a newer one overtook
    // before it began is never built.
    std::shared_ptr<std::atomic<quint64>> compositionGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<PreviewSound> previewSound_;
    QSizeF viewPixels_;
    QSizeF canvas_;
    std::optional<Drawing> drawing_;
    std::shared_ptr<PreviewStillGate> stillGate_;
    std::optional<QSizeF> stagedCanvas_;
    std::shared_ptr<std::atomic<double>> soundOffset_;

    bool isPlaying_ = false;
    double rawTime_ = 0;
    double outputTime_ = 0;
    double outputDuration_ = 0;
    std::optional<QString> problem_;
};

} // namespace Surfaces
