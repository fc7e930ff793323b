#include "design/PrototypeSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Surfaces
{

namespace
{
constexpr double kSettleTolerance = 0.001; // of the distance travelled
}

double DampedSpring::value(double t) const
{
    if (t <= 0)
        return 0;
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double z = std::clamp(dampingFraction, 0.0, 1.0);
    if (z >= 1.0) // critically damped
        return 1 - std::exp(-w0 * t) * (1 + w0 * t);
    const double wd = w0 * std::sqrt(1 - z * z);
    return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + (z * w0 / wd) * std::sin(wd * t));
}

double DampedSpring::settlingSeconds() const
{
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-3);
    const double z = std::clamp(dampingFraction, 0.05, 1.0);
    // The envelope of the oscillation is e^(-z w0 t) / sqrt(1 - z^2).
    const double spread = z >= 1.0 ? 1.0 : 1 / std::sqrt(1 - z * z);
    const double seconds = std::log(spread / kSettleTolerance) / (z * w0);
    return z >= 1.0 ? seconds * 1.5 : seconds; // the critical case's linear term settles later
}

double DampedSpring::eased(double progress) const
{
    if (progress >= 1)
        return 1;
    return value(std::max(0.0, progress) * settlingSeconds());
}

QVariantList DampedSpring::bezierSpline(int pieces) const
{
    pieces = std::clamp(pieces, 2, kMostPieces);
    const double settle = settlingSeconds();
    const double h = 1.0 / pieces;
    // Slopes by the derivative of the motion, so each piece is the Hermite cubic that
    // matches the spring's position and speed at both ends.
    auto slope = [&](double p) {
        const double e = 1e-5;
        const double a = std::max(0.0, p - e), b = std::min(1.0, p + e);
        return (value(b * settle) - value(a * settle)) / (b - a);
    };
    QVariantList spline;
    for (int i = 0; i < pieces; ++i) {
        const double x0 = i * h, x1 = (i + 1) * h;
        const double y0 = eased(x0), y1 = eased(x1);
        const double m0 = slope(x0), m1 = i + 1 == pieces ? 0.0 : slope(x1);
        spline << QPointF(x0 + h / 3, y0 + m0 * h / 3) << QPointF(x1 - h / 3, y1 - m1 * h / 3) << QPointF(x1, y1);
    }
    return spline;
}

QVariantList DampedSpring::qmlBezierCurve(int pieces) const
{
    QVariantList reals;
    for (const QVariant& point : bezierSpline(pieces))
        reals << point.toPointF().x() << point.toPointF().y();
    return reals;
}

QVariantMap DampedSpring::qmlEasing() const
{
    return { { QStringLiteral("duration"), qRound(settlingSeconds() * 1000) },
        { QStringLiteral("bezierCurve"), qmlBezierCurve() } };
}

QEasingCurve DampedSpring::easingCurve(int pieces) const
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const QVariantList spline = bezierSpline(pieces);
    for (int i = 0; i + 2 < spline.size(); i += 3)
        curve.addCubicBezierSegment(spline[i].toPointF(), spline[i + 1].toPointF(), spline[i + 2].toPointF());
    return curve;
}

namespace PrototypeSpring
{

const DampedSpring& sheet()
{
    static const DampedSpring s { 0.42, 0.86 };
    return s;
}

const DampedSpring& bounce()
{
    static const DampedSpring s { 0.46, 0.56 };
    return s;
}

const DampedSpring& snap()
{
    static const DampedSpring s { 0.3, 0.84 };
    return s;
}

const DampedSpring& press()
{
    static const DampedSpring s { 0.24, 0.62 };
    return s;
}

const TimingCurve& pressIn()
{
    static const TimingCurve c { { 0.3, 0.7 }, { 0.4, 1.0 }, 0.11 };
    return c;
}

const TimingCurve& switchKnob()
{
    static const TimingCurve c { { 0.3, 1.45 }, { 0.45, 1 }, 0.42 };
    return c;
}

const TimingCurve& switchTrack()
{
    static const TimingCurve c { { 0.25, 0.1 }, { 0.25, 1 }, 0.22 };
    return c;
}

} // namespace PrototypeSpring

} // namespace Surfaces
