#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The artwork backdrops of the version-4 look: a CSS-style linear gradient with one
// or two soft elliptical glows over it. Desk (the desktop picture) has no art here.
namespace Kivo4Backdrops
{

struct Art {
    struct Stop {
        double offset = 0; // 0...1
        uint32_t colour = 0; // 0xRRGGBB, opaque

        bool operator==(const Stop&) const = default;
    };
    struct Glow {
        double x = 0; // centre and radii as fractions of the canvas, from the top left
        double y = 0;
        double rx = 0;
        double ry = 0;
        std::array<double, 3> rgb {}; // 0...255
        double alpha = 0; // opacity at the centre

        bool operator==(const Glow&) const = default;
    };

    double angle = 0; // degrees, CSS convention: 0 points up, 90 right, clockwise
    std::vector<Stop> stops;
    std::vector<Glow> glows;

    bool operator==(const Art&) const = default;
};

// The art of a backdrop name ("dawn", "lagoon", ...); none for any other name.
std::optional<Art> art(const QString& name);

// The art drawn at the canvas size (rounded, at least 1 x 1); none when no bitmap
// can be made.
std::optional<QImage> image(const Art& art, QSizeF canvas);

} // namespace Kivo4Backdrops
