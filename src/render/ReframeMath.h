#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the camera bubble and the bottom overlays go in a reframed frame. Output
// pixels, origin at the bottom left, y up. Pure functions.
namespace ReframeMath
{

// A square of 26 % of the width, centred, its bottom 5 % of the width above the
// frame's bottom; the zero rectangle for a size that is not finite and positive.
QRectF bubbleRect(QSizeF outputSize);

struct BottomStack {
    double keycapInset = 0;
    double captionInset = 0;
    bool operator==(const BottomStack&) const = default;
};

// How far the keycap row and the caption card are lifted to stack above a bubble
// whose top edge is at `bubbleTop`; (0, 0) without a usable bubble top.
BottomStack bottomStack(QSizeF outputSize, std::optional<double> bubbleTop, bool hasKeycaps);

} // namespace ReframeMath
