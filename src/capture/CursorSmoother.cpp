#include "capture/CursorSmoother.h"

#include "capture/CursorTrack.h"

#include <algorithm>
#include <cmath>

namespace
{

// A gap longer than this (a stall, a sleep) is stepped as this much, so one
// call never runs more than 240 steps.
constexpr double kLongestGap = 2.0;

// Slightly below 1/120 so that two half steps of 1/240 still make one step
// despite rounding.
constexpr double kStepThreshold = 0.008333333325;

struct Rect {
    double left, top, width, height;
};

// The rectangle recorded at track time `ms`: the last frame key not after it,
// else the subject rectangle.
class RectWalk
{
public:
    explicit RectWalk(const CursorTrack& track)
        : track_(track)
        , sorted_(std::is_sorted(
              track.frames.begin(), track.frames.end(), [](const auto& a, const auto& b) { return a.t < b.t; }))
    {
    }

    Rect at(qint64 ms) const
    {
        const auto& frames = track_.frames;
        size_t next = 0; // first key later than ms
        if (sorted_) {
            next = std::upper_bound(frames.begin(), frames.end(), ms, [](qint64 v, const auto& key) {
                return v < key.t;
            }) - frames.begin();
        } else {
            while (next < frames.size() && frames[next].t <= ms)
                ++next;
        }
        if (next == 0)
            return { track_.displayX, track_.displayY, track_.displayWidth, track_.displayHeight };
        const auto& key = frames[next - 1];
        return { key.x, key.y, key.w, key.h };
    }

private:
    const CursorTrack& track_;
    bool sorted_;
};

} // namespace

void CursorSpring::stepToward(double tx, double ty)
{
    vx += ((tx - x) * stiffness - vx * damping) * step;
    vy += ((ty - y) * stiffness - vy * damping) * step;
    x += vx * step;
    y += vy * step;
}

std::pair<double, double> CursorSpring::advance(double tx, double ty, double dt)
{
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(dt) || dt <= 0)
        return { x, y };
    double budget = carry + std::min(dt, kLongestGap);
    while (budget >= kStepThreshold) {
        budget -= step;
        stepToward(tx, ty);
    }
    carry = std::max(budget, 0.0);
    return { x, y };
}

CursorSmoother::CursorSmoother(const CursorTrack& track)
{
    struct Point {
        double time, nx, ny;
    };
    std::vector<Point> points;
    points.reserve(track.samples.size());
    const RectWalk rects(track);
    for (const auto& s : track.samples) {
        const Rect r = rects.at(s.t);
        Point p { double(s.t) / 1000 - double(track.videoStartOffsetMS) / 1000, 0.5, 0.5 };
        if (r.width > 0 && r.height > 0) {
            p.nx = std::clamp((s.x - r.left) / r.width, 0.0, 1.0);
            p.ny = std::clamp((s.y - r.top) / r.height, 0.0, 1.0);
        }
        points.push_back(p);
    }
    if (points.empty())
        return;

    start = std::max(points.front().time, 0.0);
    // One entry per step up to the last sample, but a damaged cursor.json can put a
    // sample years ahead; past a day of movie the path holds its last point instead
    // of allocating without bound.
    constexpr double kLongestPathSeconds = 24 * 60 * 60;
    const double end = std::min(std::max(start, points.back().time) + step, start + kLongestPathSeconds);

    CursorSpring spring { .x = points.front().nx, .y = points.front().ny };
    xs.clear();
    ys.clear();
    const auto entries = size_t(std::max(0.0, std::floor((end - start) / step))) + 2;
    xs.reserve(entries);
    ys.reserve(entries);
    size_t j = 0;
    // Entry k belongs to start + k steps; computing f that way (not by adding
    // steps) keeps long tracks from drifting off their entries.
    for (size_t k = 0;; ++k) {
        const double f = start + double(k) * step;
        if (f > end)
            break;
        while (j + 1 < points.size() && points[j + 1].time <= f)
            ++j;
        // Each sample is held until the next one is due.
        spring.stepToward(points[j].nx, points[j].ny);
        xs.push_back(spring.x);
        ys.push_back(spring.y);
    }
}

std::pair<double, double> CursorSmoother::position(double at) const
{
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return { 0.5, 0.5 };
    if (n == 1 || !std::isfinite(at))
        return { xs.front(), ys.front() };
    const double u = std::clamp((at - start) / step, 0.0, double(n - 1));
    const auto i = size_t(u);
    const size_t j = std::min(i + 1, n - 1);
    const double f = u - double(i);
    return { xs[i] + (xs[j] - xs[i]) * f, ys[i] + (ys[j] - ys[i]) * f };
}
