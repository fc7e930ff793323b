#pragma once

#include "capture/KeystrokeTrack.h"
#include "stage/values/StageSpec.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// The classic text overlays: the row of keycap badges and the one-line caption box.
// Both size themselves from one unit, `scale` when it is a positive number, else the
// canvas width / 1280, and stand on the canvas bottom raised by `bottomInset` (0
// unless finite and not negative). They draw into `frame`, a canvas-sized image
// whose first row is the canvas top; nothing to show leaves it untouched.
namespace StagingEngine
{

// A badge `height` high is as wide as its caption plus padding, never narrower than high.
double keycapWidth(const QString& caption, double height);

// The badges of the keys still showing at `time` (seconds on the clock of the
// events' `t`): full for a second, fading over the next 0.3 s, shrunk together to
// fit 92% of the width, the earliest dropped when the row would shrink too far.
void compositeKeycaps(const std::vector<KeyEvent>& events, QImage& frame, QSizeF canvas, double time,
    std::optional<double> scale, double bottomInset);

// The caption centred near the bottom or the top, its font made smaller (not under
// 11 units) when the line is too long for 82% of the width.
void compositeCaption(const QString& caption, QImage& frame, QSizeF canvas, StageSpec::CaptionLook look,
    StageSpec::CaptionSize size, StageSpec::CaptionPlace place, std::optional<double> scale, double bottomInset);

} // namespace StagingEngine
