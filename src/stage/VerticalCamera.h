#pragma once

#include "capture/CursorTrack.h"
#include "edit/EditPlan.h"
#include "stage/StageMoment.h"

#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>
#include <utility>
#include <vector>

// The focus of the vertical shape's camera: a path sampled 60 times per raw
// second, following the zoom aims, else the smoothed pointer, else the touch
// point, eased by a critically damped spring. Built once; read every frame.
struct VerticalCamera {
    std::vector<double> xs { 0.5 }; // unit coordinates of the recorded picture
    std::vector<double> ys { 0.5 }; // y from the top

    // The path covers at most this many seconds (4 hours); later times hold its end.
    static constexpr double kMaxSeconds = 14400;
    static constexpr double kRate = 60;

    VerticalCamera() = default;
    VerticalCamera(const EditPlan& plan, const CursorTrack& track, double rawDuration);

    std::pair<double, double> focus(double at) const;
};

// What the vertical camera needs of the look-driven compositor: the camera (only
// for the vertical shape), whether the kivo is a device recording, and where the
// recorded picture sits on the canvas.
struct KivoCompositor {
    std::optional<VerticalCamera> camera;
    bool deviceRecording = false;
    QRectF contentRect; // canvas coordinates, y up
    QSizeF canvas;

    // The transform the stage renderer applies in place of its own zoom; none
    // without a camera.
    std::optional<QTransform> stageTransform(const StageMoment& moment, double atRawTime) const;

    // A phone's screen enlarged to overfill the canvas height by 20%, then zoomed,
    // its view region moving from the whole canvas to the screen as it grows.
    static QTransform verticalPhoneTransform(
        std::pair<double, double> focus, double zoomScale, const QRectF& content, QSizeF canvas);
};
