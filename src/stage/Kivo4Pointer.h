#pragma once

#include <QImage>
#include <QPointF>

#include <array>

// The version-4 pointer: a black arrow with a white outline and a soft shadow.
namespace Kivo4Pointer
{

// The outline in pointer units, x right and y down from the sprite's top left, tip first.
inline constexpr std::array<QPointF, 7> arrowPoints { QPointF(3.2, 2.4), QPointF(3.2, 22), QPointF(8.3, 17.2),
    QPointF(11.9, 25.2), QPointF(15.1, 23.8), QPointF(11.6, 15.9), QPointF(18.6, 15.5) };

struct Sprite {
    QImage image;
    QPointF tip; // the hot spot in sprite pixels, from the sprite's lower-left corner
};

// The sprite at `unitPixels` pixels per pointer unit: ceil(32u) x ceil(36u).
Sprite sprite(double unitPixels);

// Pixels per pointer unit for a content scale, zoom and click press (a full
// press shrinks the pointer by 16%); 0 for a content scale that is not positive.
double pointerPixelsPerUnit(double contentScale, double zoom, double press);

} // namespace Kivo4Pointer
