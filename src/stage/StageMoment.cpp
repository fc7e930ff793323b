#include "stage/StageMoment.h"

#include <algorithm>
#include <cmath>

namespace
{

// A finger moves onto a tap this long before it lands.
constexpr double kFingerLead = 0.4;
// The resting-pointer test: steps of this many seconds, a point this close
// (unit coordinates) counts as still, at most this many steps (2.3 s).
constexpr double kRestStep = 0.1;
constexpr double kRestRadius = 0.005;
constexpr int kRestMaxSteps = 23;
// A resting pointer starts to fade after this many seconds and is gone this much later.
constexpr double kFadeAfter = 1.6;
constexpr double kFadeLength = 0.7;
// The press: from 0.08 s before a beat to 0.16 s after, peaking 0.03 s after.
constexpr double kPressLead = 0.08;
constexpr double kPressTail = 0.16;
constexpr double kPressPeak = 0.03;
constexpr double kPressSpread = 0.13;
// Above this scale the zoom centre leans toward the pointer.
constexpr double kLeanAbove = 1.01;
constexpr double kLeanShare = 0.35;
// Half the span the zoom velocity is measured over.
constexpr double kVelocityHalfSpan = 0.05;

double distance(std::pair<double, double> a, std::pair<double, double> b)
{
    return std::hypot(a.first - b.first, a.second - b.second);
}

float idleAlpha(const CursorSmoother& smoother, double t, std::pair<double, double> here)
{
    if (!(t > 0))
        return 1;
    int count = 0;
    for (int step = 1; count < kRestMaxSteps; ++step) {
        const double at = t - kRestStep * step;
        if (distance(smoother.position(at), here) > kRestRadius)
            break;
        ++count;
        if (at <= 0)
            break;
    }
    const double rest = kRestStep * count;
    if (rest > kFadeAfter)
        return float(1 - std::min((rest - kFadeAfter) / kFadeLength, 1.0));
    return 1;
}

double pressAt(double t, const std::vector<ClickBeat>& beats)
{
    if (!std::isfinite(t))
        return 0;
    double press = 0;
    for (const auto& beat : beats) {
        const double since = t - beat.t;
        if (since > -kPressLead && since < kPressTail)
            press = std::max(press, 1 - std::abs(since - kPressPeak) / kPressSpread);
    }
    return std::clamp(press, 0.0, 1.0);
}

} // namespace

StageMoment StageMoment::still() const
{
    StageMoment copy = *this;
    copy.zoomVelocity = 0;
    if (copy.cursor) {
        copy.cursor->previousX = copy.cursor->x;
        copy.cursor->previousY = copy.cursor->y;
    }
    if (copy.transition && copy.transition->kind == TransitionSpec::Kind::blur)
        copy.transition.reset();
    return copy;
}

StageMoment RecordedMomentSource::moment(double t, double dt) const
{
    StageMoment m;
    m.zoom = curve.state(t);
    if (hasCursor) {
        const auto p = smoother.position(t);
        if (m.zoom.scale > kLeanAbove) {
            const double k = std::min(m.zoom.scale - 1, 1.0) * kLeanShare;
            m.zoom.centerX += (p.first - m.zoom.centerX) * k;
            m.zoom.centerY += (p.second - m.zoom.centerY) * k;
        }
        if (reportsPointer) {
            const auto previous = reportsMotion ? smoother.position(t - dt) : p;
            const float alpha = hidesIdleCursor ? idleAlpha(smoother, t, p) : 1.0f;
            m.cursor = StageMoment::Cursor { p.first, p.second, previous.first, previous.second, alpha,
                pressAt(t, clickBeats) };
        }
    } else if (const auto f = finger(t, clickBeats)) {
        m.touch = StageMoment::Touch { f->first, f->second };
    }
    if (reportsMotion)
        m.zoomVelocity = std::abs(
            curve.state(t + kVelocityHalfSpan).scale - curve.state(std::max(t - kVelocityHalfSpan, 0.0)).scale);
    if (emitsClicks) {
        for (const auto& beat : clickBeats) {
            const double age = t - beat.t;
            if (age >= 0 && age < clickLife)
                m.clicks.push_back({ beat.x, beat.y, age / clickLife });
        }
    }
    m.masks = plan.masksAt(t);
    m.keycaps = keystrokes.captions(t, keyLinger);
    m.keycapTime = t;
    if (const auto line = captions.line(t))
        m.caption = line->text;
    m.transition = plan.transition(t, rawDuration);
    return m;
}

std::vector<ClickBeat> RecordedMomentSource::beats(const CursorTrack& track, const EditPlan& plan)
{
    std::vector<ClickBeat> out;
    out.reserve(track.clicks.size() + plan.taps.size());
    for (const auto& click : track.clicks) {
        const double t = double(click.t) / 1000 - double(track.videoStartOffsetMS) / 1000;
        if (!(t >= 0))
            continue;
        const QPointF at = track.normalized(click.x, click.y, click.t);
        out.push_back({ t, at.x(), at.y() });
    }
    for (const auto& tap : plan.taps)
        out.push_back({ tap.t, tap.x, tap.y });
    return out;
}

std::optional<std::pair<double, double>> RecordedMomentSource::finger(double at, const std::vector<ClickBeat>& beats)
{
    if (beats.empty())
        return std::nullopt;
    const ClickBeat* earliest = &beats.front();
    const ClickBeat* latestDue = nullptr;
    for (const auto& beat : beats) {
        if (beat.t < earliest->t)
            earliest = &beat;
        if (beat.t <= at + kFingerLead && (!latestDue || beat.t > latestDue->t))
            latestDue = &beat;
    }
    const ClickBeat* chosen = latestDue ? latestDue : earliest;
    return std::pair { chosen->x, chosen->y };
}
