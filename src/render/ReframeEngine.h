#pragma once

#include "capture/RawKivo.h"
#include "edit/EditPlan.h"
#include "render/OfflineRender.h"
#include "stage/values/StageSpec.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

// A recorded kivo rendered at a size of the caller's choosing: the edit applied, the
// screen cropped to a window that glides after the pointer and narrows with the zoom,
// the camera bubble, clicks, cursor, keycaps and captions laid out for the new frame,
// the sound passed through and retimed. An H.264 MPEG-4 movie, published at `to`.
namespace ReframeEngine
{

struct Result {
    QString outputURL;
    double outputDuration = 0; // the last frame's output time (0 when below) plus 1/60
    EditPlan plan;
};

class ReframeError
{
public:
    enum class Kind { unreadable, writerFailed, stalled, emptyEdit };

    static ReframeError unreadable(const QString& detail) { return { Kind::unreadable, detail }; }
    static ReframeError writerFailed(const QString& detail) { return { Kind::writerFailed, detail }; }
    static ReframeError stalled() { return { Kind::stalled, {} }; }
    static ReframeError emptyEdit() { return { Kind::emptyEdit, {} }; }

    Kind kind() const { return kind_; }
    const QString& detail() const { return detail_; }
    QString errorDescription() const;
    bool operator==(const ReframeError&) const = default;

private:
    ReframeError(Kind kind, QString detail)
        : kind_(kind)
        , detail_(std::move(detail))
    {
    }
    Kind kind_;
    QString detail_;
};

using ReframeFailure = std::variant<ReframeError, StagingEngine::PublishError, StagingEngine::RestoreFailedError,
    platform::files::FileError, platform::media::MediaError>;
QString describe(const ReframeFailure& failure);

// Blocks the calling thread until the movie is published or the render failed.
std::expected<Result, ReframeFailure> reframe(const RawKivo& kivo, const StageSpec& spec,
    const std::optional<QString>& wallpaperURL, const std::optional<EditPlan>& plan, QSizeF outputSize,
    const QString& to, const std::function<void(double)>& progress);

// The crop window of one frame, in raw pixels with the origin at the bottom left: the
// window follows `centre` and narrows as `zoom` grows (a device recording shows the
// full width at zoom 1, a screen recording half of it), kept inside the raw frame; the
// scale `k` fits it to the output's width and `o` centres a window shorter than the
// output's aspect.
struct CropWindow {
    QRectF rect;
    double k = 1;
    double o = 0;
};
CropWindow cropWindow(QSizeF raw, QSizeF output, QPointF centre, double zoom, bool device);

// A click or a tap in raw pixels (origin bottom left) at a raw time.
struct ClickMark {
    double t = 0;
    double x = 0;
    double y = 0;
    bool operator==(const ClickMark&) const = default;
};
// The track's clicks (in movie time, placed in the window frame in force, clamped to
// it, those before the movie's start left out), then the plan's taps as they stand.
std::vector<ClickMark> clickMarks(const CursorTrack& track, const EditPlan& plan, QSizeF raw);

} // namespace ReframeEngine
