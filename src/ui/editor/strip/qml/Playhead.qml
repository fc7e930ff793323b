import QtQuick
import Kivo.Design

// The white line at the playback position, with its knob 5 points above the line's
// top; the strip places it 6 points left of the position so the line is centred on it.
Item {
    objectName: "playhead"
    width: 12
    Kivo4ShadowRect {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 2
        height: parent.height
        radius: 1
        color: Kivo4Style.palette.playhead
        // The line's shadow falls straight around it.
        shadow: ({ color: Kivo4Style.shadows.playhead.color, y: 0, radius: Kivo4Style.shadows.playhead.radius })
    }
    Kivo4ShadowRect {
        y: -5
        width: 12
        height: 12
        radius: 6
        color: Kivo4Style.palette.playhead
        shadow: Kivo4Style.shadows.playheadKnob
    }
}
