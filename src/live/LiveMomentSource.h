#pragma once

#include "capture/CursorSmoother.h"
#include "live/LiveInputBus.h"
#include "live/LiveZoomDirector.h"
#include "live/values/LiveFrameBox.h"
#include "stage/StageMoment.h"
#include "stage/values/ClickStyle.h"
#include "stage/values/StageSpec.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The stage moments of a live stream, made on the spot from what the person does: a
// spring-smoothed pointer that fades when it rests, click rings, zooms toward clicks
// and the newest camera picture. Positions are unit coordinates of the captured area.
//
// A live source changes with every moment it gives, so its running state is mutable:
// it is asked only by the render queue, one moment per tick, in order.
class LiveMomentSource final : public StageMomentSource
{
public:
    static constexpr int rememberedLimit = 12;
    static constexpr double cameraFreshness = 1.0; // seconds

    struct RememberedClick {
        double t = 0;
        double x = 0;
        double y = 0;
    };

    bool clickRings = false;
    double clickLife = 0;
    bool hidesIdleCursor = false;
    std::shared_ptr<LiveFrameBox> cameraBox;
    std::shared_ptr<LiveSwitches> switches;
    std::shared_ptr<LiveInputBus> inputs;
    mutable std::optional<CursorSpring> spring;
    mutable IdleFade idle;
    mutable LiveZoomDirector director;
    mutable double pointerX = 0.5;
    mutable double pointerY = 0.5;
    mutable bool hasPointer = false;
    mutable std::vector<RememberedClick> clicks;
    mutable std::optional<std::pair<double, double>> previousSmoothed;
    mutable double previousScale = 1.0;
    mutable bool zoomWasOn = true;

    // How long a click ring lives for a click style.
    static double clickLifeFor(ClickStyle style);

    // Takes the look's click style and idle-pointer rule.
    void dressFor(const StageSpec& spec);

    // Seconds of system uptime, against which camera pictures count as fresh; the
    // monotonic clock unless a test sets another.
    std::function<double()> uptime;

    // `atRawTime`: seconds since the pipeline's first tick; `dt`: since the previous one.
    StageMoment moment(double atRawTime, double dt) const override;
};
