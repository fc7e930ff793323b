#pragma once

#include <QString>
#include <QUuid>

// The zoom sizes offered in the editor: scale 1.4, 1.8 and 2.4.
enum class ZoomLevel { subtle, standard, close };

// What a dead-air skip does: play 2, 4 or 8 times faster, or at normal speed.
enum class PauseSpeed { x2, x4, x8, fullSpeed };

// A closed range of raw seconds.
struct RawRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const RawRange&) const = default;
};
