#pragma once

#include "captions/values/CaptionTrack.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "edit/EditPlan.h"
#include "edit/KivoLook.h"
#include "stage/StageMoment.h"
#include "stage/StageRenderer.h"
#include "stage/VerticalCamera.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>
#include <utility>

// Dresses one recorded kivo in its look: built once per render and output canvas
// from the look, the edit plan, the pointer track, the keystrokes and the captions
// into a stage renderer and a moment source (and, for the vertical shape, a
// vertical camera). After that every output frame is one moment and one render.
struct KivoCompositor {
    QSizeF canvas;
    KivoLook look; // fitted to this kivo
    EditPlan plan; // as the look wears it
    StageRenderer renderer;
    RecordedMomentSource momentSource;
    std::optional<VerticalCamera> camera; // only for the vertical shape
    bool deviceKivo = false; // a plugged-in phone or tablet was recorded
    double frameStep = 1.0 / 60;

    KivoCompositor() = default;
    // Never fails: unusable sizes and tracks fall back to neutral values.
    KivoCompositor(const KivoLook& look, const EditPlan& plan, const CursorTrack& track,
        const KeystrokeTrack& keystrokes, const CaptionTrack& captions, QSizeF source, QSizeF canvas,
        double rawDuration, const std::optional<QString>& wallpaperURL);

    // The frame at raw time `t`: its moment, the camera picture put into it (null
    // when the kivo has none), its stage transform and the render. The result
    // stays valid until the next frame of this compositor.
    const QImage& frame(double t, const QImage& source, const QImage& cameraFrame = QImage());
    // The same from a picture the renderer makes itself.
    const QImage& frame(double t, const StagePicture& source, const QImage& cameraFrame = QImage());

    // For a render whose plan and look no longer change: lets go of the canvas-sized
    // pictures its frames will never draw from (the backdrop, which only a dip to the
    // backdrop shows; the bubble's decoration and ring without a bubble).
    void settle();

    // The transform the stage renderer applies in place of its own zoom; none
    // without a camera.
    std::optional<QTransform> stageTransform(const StageMoment& moment, double atRawTime) const;

    // A phone's screen enlarged to overfill the canvas height by 20%, then zoomed,
    // its view region moving from the whole canvas to the screen as it grows.
    static QTransform verticalPhoneTransform(
        std::pair<double, double> focus, double zoomScale, const QRectF& content, QSizeF canvas);

    // The output size of a shape for a short edge (even sides, at least 2).
    static QSizeF canvasFor(KivoLook::Shape shape, double shortEdge);
    // The largest canvas of the shape's aspect within `fitting`, at most 2560 wide.
    static QSizeF previewCanvas(KivoLook::Shape shape, QSizeF fitting);
    // The look's stage description with its own backdrop painted.
    static StageSpec stageSpec(const KivoLook& look);
    // The plan with the look's bubble corner, no free bubble position and, with dead
    // air off, every skip kept.
    static EditPlan planWearing(const EditPlan& plan, const KivoLook& look);
};
