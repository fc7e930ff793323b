#pragma once

#include <QEasingCurve>
#include <QPointF>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace Surfaces
{

// A spring given by response (the period of the undamped oscillation, seconds) and
// damping fraction, moving from 0 to 1 and started at rest. Views animate with it as an
// easing curve over its settling time, never with QML's SpringAnimation, whose motion
// depends on the frame rate.
struct DampedSpring {
    double response = 0.5;
    double dampingFraction = 0.825;

    // The position at `seconds` after the start.
    double value(double seconds) const;
    // When the motion stays within a thousandth of the distance of its rest.
    double settlingSeconds() const;
    // The position at `progress` (0 to 1) of the settling time; ends exactly at 1.
    double eased(double progress) const;
    // The easing as a cubic spline through samples of eased(), in the form of QML's
    // Easing.BezierSpline (control 1, control 2, end point per piece).
    // Qt 6.4 writes past its buffers when a spline has more than 10 pieces, so that is
    // the most it is given.
    static constexpr int kMostPieces = 10;
    QVariantList bezierSpline(int pieces = kMostPieces) const;
    // The same spline as QML's easing.bezierCurve reads it: x and y of every point in
    // one flat list of numbers (it drops a list of points without a word, leaving the
    // animation linear).
    QVariantList qmlBezierCurve(int pieces = kMostPieces) const;
    // A QML NumberAnimation's easing for the spring: {duration, bezierCurve}, the duration
    // its settling time in milliseconds.
    QVariantMap qmlEasing() const;
    QEasingCurve easingCurve(int pieces = kMostPieces) const;
};

// A cubic-bezier timing curve with control points (x1, y1), (x2, y2), as the press and
// switch animations are given.
struct TimingCurve {
    QPointF c1;
    QPointF c2;
    double seconds = 0;
    QVariantList bezierSpline() const { return { c1, c2, QPointF(1, 1) }; }
    QVariantList qmlBezierCurve() const { return { c1.x(), c1.y(), c2.x(), c2.y(), 1.0, 1.0 }; }
};

namespace PrototypeSpring
{
const DampedSpring& sheet();
const DampedSpring& bounce();
const DampedSpring& snap();
// The release of a pressed control (and the version-4 buttons' press both ways).
const DampedSpring& press();
// The press-in of a proto control.
const TimingCurve& pressIn();
// The version-4 switch's knob (it overshoots a little) and its track colour.
const TimingCurve& switchKnob();
const TimingCurve& switchTrack();
} // namespace PrototypeSpring

} // namespace Surfaces
