#pragma once

#include "captions/values/CaptionTrack.h"
#include "capture/CursorSmoother.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "edit/EditPlan.h"
#include "edit/ZoomCurve.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// Everything that moves in one output frame. Positions are unit coordinates of
// the recorded picture (y from the top); times are raw seconds.
struct StageMoment {
    struct Cursor {
        double x = 0;
        double y = 0;
        double previousX = 0; // one frame step earlier, for motion smear
        double previousY = 0;
        float alpha = 1;
        double press = 0; // 0...1 around a click

        bool operator==(const Cursor&) const = default;
    };

    struct Touch {
        double x = 0;
        double y = 0;

        bool operator==(const Touch&) const = default;
    };

    struct Click {
        double x = 0;
        double y = 0;
        double age = 0; // share of the ripple's life already spent, 0...1

        bool operator==(const Click&) const = default;
    };

    ZoomState zoom;
    double zoomVelocity = 0;
    std::optional<Cursor> cursor;
    std::optional<Touch> touch;
    std::vector<Click> clicks;
    std::vector<MaskRegion> masks;
    std::vector<KeyEvent> keycaps;
    double keycapTime = 0;
    std::optional<QString> caption;
    std::optional<EditPlan::TransitionPhase> transition;
    QImage cameraFrame; // filled in by whoever reads the camera movie; null when absent

    // The same moment without motion: no zoom velocity, no pointer smear and no
    // blur transition (dips and punches stay, as do the click ripples).
    StageMoment still() const;
};

// Gives the moment of a raw time; `dt` is the output frame step in seconds.
class StageMomentSource
{
public:
    virtual ~StageMomentSource() = default;
    virtual StageMoment moment(double atRawTime, double dt) const = 0;
};

// A click or tap at a raw time, at unit coordinates of the recorded picture.
struct ClickBeat {
    double t = 0;
    double x = 0;
    double y = 0;

    bool operator==(const ClickBeat&) const = default;
};

// The moments of a finished kivo, from its tracks and edit plan. An immutable
// value: moments may be asked in any order, from any thread holding a copy.
class RecordedMomentSource final : public StageMomentSource
{
public:
    ZoomCurve curve;
    CursorSmoother smoother;
    EditPlan plan;
    KeystrokeTrack keystrokes; // empty when keycaps are off
    CaptionTrack captions; // empty when captions are off
    std::vector<ClickBeat> clickBeats;
    double clickLife = 0;
    bool emitsClicks = false;
    bool reportsMotion = false;
    bool hasCursor = false; // a screen recording; a device recording gets a touch point
    bool reportsPointer = false;
    bool hidesIdleCursor = false;
    double rawDuration = 0;
    double keyLinger = 0;

    StageMoment moment(double atRawTime, double dt) const override;

    // The track's clicks in movie time and unit coordinates of the window frame in
    // force, then the plan's tap marks as they stand. Not sorted.
    static std::vector<ClickBeat> beats(const CursorTrack& track, const EditPlan& plan);

    // Where a finger rests at `at`: on the latest beat due within 0.4 s, else on
    // the earliest beat; none without beats.
    static std::optional<std::pair<double, double>> finger(double at, const std::vector<ClickBeat>& beats);
};
