#pragma once

#include "edit/ZoomBlock.h"
#include "stage/values/ZoomStyle.h"

#include <vector>

// The camera at one moment: magnification and the centre of the view in unit coordinates.
struct ZoomState {
    double scale = 1;
    double centerX = 0.5;
    double centerY = 0.5;

    bool operator==(const ZoomState&) const = default;
};

// The zooms of a kivo as a continuous camera over raw time, easing into each zoom before it
// starts and out of it after it ends.
struct ZoomCurve {
    std::vector<ZoomBlock> blocks; // any order
    ZoomStyle style = ZoomStyle::smooth;

    // Pure and allocation-free: renderers call it for every frame, from any thread.
    ZoomState state(double t) const;
};
