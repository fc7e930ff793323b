#pragma once

// Critically damped springs that a crop window or a zoom scale follows, integrated
// in sub-steps of at most 1/120 s so a long step stays stable. Shared by the
// reframe and the live zoom director; neither allocates nor fails.

// A two-dimensional spring with angular frequency `w` (stiffness w², damping 2w).
struct CropGlide {
    double x = 0;
    double y = 0;
    double vx = 0; // units per second
    double vy = 0;
    double w = 0; // radians per second

    struct Position {
        double x = 0;
        double y = 0;
    };

    // One step of `dt` seconds toward the target, integrated in full however long.
    // A step that is negative, NaN, infinite or at most 1e-9 s changes nothing. The
    // target is not checked: a NaN or infinite one spreads into the state.
    Position glide(double towardX, double y, double dt);
};

// A one-dimensional spring with stiffness 64 and damping 16 (critical, 8 rad/s).
struct Spring1D {
    double value = 0;
    double velocity = 0; // per second

    static constexpr double kStiffness = 64;
    static constexpr double kDamping = 16;
    static constexpr double kLongestStep = 0.25; // seconds; the rest of a longer step is dropped

    // A target or step that is not finite, or a step that is negative or at most
    // 1e-9 s, changes nothing.
    double glide(double toward, double dt);
};
