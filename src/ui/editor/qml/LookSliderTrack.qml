import QtQuick
import Kivo.Design

// The look panel's slider: a 4-point track and an 18-point knob in a 22-point row. A
// press sets the value where it lands and the drag follows the pointer over the whole
// width; the values are passed on unclamped (the model clamps). Left and right arrows
// nudge while it has focus.
Item {
    id: root

    property real value: 0
    property string valueText: ""
    property string title: ""
    property bool dragging: false
    signal begin
    signal change(real fraction)
    signal end
    signal nudge(bool up)

    implicitHeight: 22
    activeFocusOnTab: true

    readonly property real w: Math.max(width, 1)
    readonly property real v: isFinite(value) ? Math.max(0, Math.min(1, value)) : 0

    Rectangle {
        y: 9
        width: root.w
        height: 4
        radius: 2
        color: Kivo4Style.palette.sliderTrack
        clip: true
        Rectangle {
            width: root.v * root.w
            height: 4
            radius: 2
            color: Kivo4Style.palette.sliderFill
        }
    }
    Item {
        objectName: "knob"
        x: root.v * (root.w - 18)
        y: 2
        width: 18
        height: 18
        scale: root.dragging ? 1.12 : 1
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1] } }
        Kivo4ShadowRect {
            anchors.fill: parent
            radius: 9
            color: Kivo4Style.palette.sliderKnob
            shadow: Kivo4Style.shadows.sliderKnob
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -0.25
            radius: width / 2
            color: "transparent"
            border.width: 0.5
            border.color: Kivo4Style.palette.sliderKnobRing
        }
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => {
            root.forceActiveFocus()
            if (!root.dragging) {
                root.dragging = true
                root.begin()
            }
            root.change(mouse.x / root.w)
        }
        onPositionChanged: mouse => { if (pressed) root.change(mouse.x / root.w) }
        onReleased: {
            root.dragging = false
            root.end()
        }
        onCanceled: {
            root.dragging = false
            root.end()
        }
    }
    Keys.onLeftPressed: event => { root.nudge(false); event.accepted = true }
    Keys.onRightPressed: event => { root.nudge(true); event.accepted = true }

    Accessible.role: Accessible.Slider
    Accessible.name: title
    Accessible.description: valueText !== "" ? valueText : Math.round(value * 100) + " percent"
}
