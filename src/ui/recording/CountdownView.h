#pragma once

#include <QString>

#include <algorithm>

namespace Surfaces
{

// One face of the countdown: the number shown, the number it started from, and whether
// the start was called off.
struct CountdownView {
    int number = 0;
    int total = 0;
    bool cancelled = false;

    // The ring's fill: a step per number, the first number already one step; empty once
    // cancelled; full for a countdown without a total.
    double progress() const
    {
        if (cancelled)
            return 0;
        if (total < 1)
            return 1;
        // A number above the total (a total changed mid-count) shows an empty ring, never a negative one.
        return std::clamp(double(total - number + 1) / total, 0.0, 1.0);
    }

    // The spoken label of the waiting caption.
    static inline const QString waitingLine = QStringLiteral("Recording in a moment · esc cancels");
};

} // namespace Surfaces
