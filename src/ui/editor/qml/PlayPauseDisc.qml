import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.Editor

// The round play/pause button; the glyph morphs with a spring towards the new state.
Kivo4PressStyle {
    id: root
    capsule: true

    property bool playing: false

    pressScale: 0.88
    implicitWidth: 34
    implicitHeight: 34
    Accessible.role: Accessible.Button
    Accessible.name: playing ? "Pause" : "Play"
    ToolTip.text: "Play or pause (Space)"
    ToolTip.visible: hovered
    ToolTip.delay: 600

    Item {
        width: 34
        height: 34
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Kivo4Style.palette.playDisc
        }
        PlayPauseGlyph {
            anchors.centerIn: parent
            width: 18
            height: 18
            color: Kivo4Style.palette.playGlyph
            t: root.playing ? 1 : 0
            Behavior on t {
                NumberAnimation {
                    readonly property var spring: root.playing ? EditorSprings.spring(0.46, 0.56)
                                                               : EditorSprings.spring(0.3, 0.84)
                    duration: spring.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: spring.bezierCurve
                }
            }
        }
    }
}
