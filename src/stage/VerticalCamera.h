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
