#pragma once

#include "captions/values/CaptionTrack.h"
#include "capture/KeystrokeTrack.h"
#include "capture/RawKivo.h"
#include "edit/EditPlan.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"
#include "render/OfflineRender.h"
#include "render/StagingEnginePublish.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

// The staging of a raw kivo into its staged movie, "<base>.staged.mov" beside it:
// every frame dressed by the stage, laid on the edit's output timeline, the sound
// passed through and retimed, written under a partial name and published.
namespace StagingEngine
{

struct Result {
    QString stagedURL;
    double outputDuration = 0; // the last frame's output time (0 when below) plus 1/60
    EditPlan plan; // the plan given, or the automatic one made for this render
};

class StagingError
{
public:
    enum class Kind { unreadable, writerFailed, stalled, emptyEdit };

    static StagingError unreadable(const QString& detail) { return { Kind::unreadable, detail }; }
    static StagingError writerFailed(const QString& detail) { return { Kind::writerFailed, detail }; }
    static StagingError stalled() { return { Kind::stalled, {} }; }
    static StagingError emptyEdit() { return { Kind::emptyEdit, {} }; }

    Kind kind() const { return kind_; }
    const QString& detail() const { return detail_; }
    QString errorDescription() const;
    bool operator==(const StagingError&) const = default;

private:
    StagingError(Kind kind, QString detail)
        : kind_(kind)
        , detail_(std::move(detail))
    {
    }
    Kind kind_;
    QString detail_;
};

// Everything a render can fail with: its own errors, the publish's, and the movie
// layer's unchanged.
using StageFailure = std::variant<StagingError, PublishError, RestoreFailedError, platform::files::FileError,
    platform::media::MediaError>;
QString describe(const StageFailure& failure);

// Draws one dressed frame: the recorded picture at the frame's raw time, with the
// camera picture due then (null when there is none). One per drawing thread.
using FrameDraw = OfflineRender::FrameDraw;

// What the render draws with, made once per render from the canvas, the plan, the
// keys and the captions: the canvas and the plan it settled on, whether it shows a
// camera bubble, and a maker of drawing functions (called once for each drawing
// thread, from that thread's start; each function is used by one thread only).
struct StagingCompositor {
    QSize canvas;
    EditPlan plan;
    bool showsCameraBubble = false;
    std::function<FrameDraw()> makeDraw;
    bool drawsDecoded = false; // its draws make the recorded picture themselves (FrameContext::decoded)
};
using MakeCompositor = std::function<StagingCompositor(
    QSize canvas, const EditPlan& plan, const KeystrokeTrack& keys, const CaptionTrack& captions)>;

// Called with the share of the recording read, 0...1, from the render's threads.
using Progress = std::function<void(double)>;

// The worker: stages `kivo` with the plan given, or the automatic edit when none.
// Blocks the calling thread until the staged movie is published or the render failed;
// a failed render leaves nothing behind and the staged movie as it was.
std::expected<Result, StageFailure> stage(const RawKivo& kivo, const std::optional<EditPlan>& explicitPlan,
    const Progress& progress, const MakeCompositor& makeCompositor);

// The kivo's length as its movie holds it: the span of its picture (the first video
// track), so that a sound track running on past the picture does not lengthen it;
// the movie's own length when the track does not say. The hand-off after a stop and
// the headless render both stage a kivo at this length.
double kivoLength(const platform::media::MovieInfo& info);

// What the person is told of a movie whose end was damaged (it is read only up to its
// last whole fragment): what was kept. None for a whole movie.
std::optional<QString> damagedEndSentence(const platform::media::MovieInfo& info, const QString& movieURL);

// The picture on the desktop, for a wallpaper backdrop; none when there is none.
std::optional<QString> currentWallpaperURL();

} // namespace StagingEngine
