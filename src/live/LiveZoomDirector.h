#pragma once

#include "edit/ZoomCurve.h"
#include "render/GlideSprings.h"

#include <optional>

// The zoom of a live stream: a click zooms in toward it and holds until 2 s after the
// last click; a click far from where a zoom already aims first zooms out while the
// centre glides across, then punches in again once the centre has arrived.
struct LiveZoomDirector {
    static constexpr double punchScale = 1.4;
    static constexpr double hold = 2.0; // seconds after the last click
    static constexpr double travelDistance = 0.35; // unit distance that makes a click far
    static constexpr double arrival = 0.02; // unit distance that counts as arrived

    CropGlide centre { 0.5, 0.5, 0, 0, 5.0 };
    Spring1D scale { 1.0, 0.0 };
    double targetX = 0.5;
    double targetY = 0.5;
    bool wantsPunch = false;
    double holdRemaining = 0;
    bool travelling = false;

    // Back at rest: the whole picture, centred.
    void reset() { *this = LiveZoomDirector(); }

    // Aims at a click (clamped by the caller).
    void click(double x, double y);

    ZoomState advance(double dt);
};

// How long a resting cursor has been still, and its fade.
struct IdleFade {
    static constexpr double restAfter = 1.6; // seconds before the fade begins
    static constexpr double fadeOver = 0.7; // seconds from full to none
    static constexpr double moveDistance = 0.005;

    double stillFor = 0;
    std::optional<double> lastX;
    std::optional<double> lastY;

    // The cursor's opacity, 0...1.
    double advance(double x, double y, double dt);
};
