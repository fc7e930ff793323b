import QtQuick
import Kivo.Player 1.0

// A camera movie filling its box, cropped, never letterboxed; it follows every resize at
// once. The owner gives it its shape.
FrameItem {
    property var player: null

    source: player
    fillMode: FrameItem.Fill
}
