import QtQuick
import Kivo.Design

// The track and knob the kit's switches share. No text is drawn; a press asks for the
// opposite state through `flipped`, and the switch shows whatever `isOn` says.
Item {
    id: root

    property bool isOn: false
    property bool small: false
    property color onFill: Kivo4Style.palette.blue
    property color knobFill: "white"
    property bool easeInOutTrack: false
    readonly property bool hovered: area.containsMouse
    readonly property bool down: area.pressed
    signal flipped

    readonly property real knobSize: small ? 15 : 18

    implicitWidth: small ? 32 : 38
    implicitHeight: small ? 19 : 22
    opacity: enabled ? 1 : 0.35

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.isOn ? root.onFill : Kivo4Style.palette.switchOff
        Behavior on color {
            ColorAnimation {
                duration: PrototypeSpring.switchTrack.duration
                easing.type: root.easeInOutTrack ? Easing.InOutQuad : Easing.BezierSpline
                easing.bezierCurve: PrototypeSpring.switchTrack.bezierCurve
            }
        }
    }
    Kivo4ShadowRect {
        x: root.isOn ? (root.small ? 15 : 18) : 2
        y: 2
        width: root.knobSize
        height: root.knobSize
        radius: root.knobSize / 2
        color: root.knobFill
        shadow: Kivo4Style.shadows.switchKnob
        Behavior on x {
            NumberAnimation {
                duration: PrototypeSpring.switchKnob.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: PrototypeSpring.switchKnob.bezierCurve
            }
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.flipped()
    }
}
