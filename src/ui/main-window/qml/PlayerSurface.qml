import QtQuick
import Kivo.Player 1.0

// A player's picture without controls, fitted whole; no picture without a player. The
// owner clips and dresses it.
FrameItem {
    property var player: null

    source: player
    fillMode: FrameItem.Fit
}
