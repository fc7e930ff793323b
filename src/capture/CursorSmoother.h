#pragma once

#include <utility>
#include <vector>

struct CursorTrack;

// The damped spring the cursor is drawn along: critically damped at 14 rad/s,
// stepped at a fixed 1/120 s so the recorded path and the live one move alike.
struct CursorSpring {
    static constexpr double step = 1.0 / 120.0;
    static constexpr double stiffness = 196.0;
    static constexpr double damping = 28.0;

    double x = 0;
    double y = 0;
    double vx = 0; // per second
    double vy = 0; // per second
    double carry = 0; // seconds not yet stepped, below one step

    // Moves toward (targetX, targetY) over dt seconds of wall time and returns
    // the new position. A gap over 2 s counts as 2 s; a bad target or a dt that
    // is not a positive number changes nothing.
    std::pair<double, double> advance(double towardX, double y, double dt);

    // One fixed step toward a target, velocity first.
    void stepToward(double targetX, double targetY);

    bool operator==(const CursorSpring&) const = default;
};

// The smoothed cursor path of a recorded track, as fractions 0...1 of the
// recorded rectangle, one entry per 1/120 s of movie time from `start`.
// Built once per kivo; position(at:) is constant time and does not allocate.
struct CursorSmoother {
    double step = CursorSpring::step;
    std::vector<double> xs { 0.5 };
    std::vector<double> ys { 0.5 };
    double start = 0; // movie seconds of the first entry, never negative

    CursorSmoother() = default;
    explicit CursorSmoother(const CursorTrack& track);

    std::pair<double, double> position(double at) const;

    bool operator==(const CursorSmoother&) const = default;
};
