import QtQuick
import Kivo.Design

// Content that shrinks about its centre while held. `protoPress` presses in along the
// proto kit's curve; otherwise the press spring runs both ways.
Item {
    id: root

    property real pressScale: 0.95
    property bool protoPress: false
    default property alias content: holder.data
    readonly property bool down: area.pressed && enabled
    readonly property bool hovered: area.containsMouse
    // The pointer counts only inside the capsule (or disc) the control draws, not in the
    // transparent corners of its rectangle.
    property bool capsule: false
    signal clicked

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        scale: root.down ? root.pressScale : 1
        Behavior on scale {
            NumberAnimation {
                duration: root.down && root.protoPress ? PrototypeSpring.pressIn.duration : PrototypeSpring.press.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.down && root.protoPress ? PrototypeSpring.pressIn.bezierCurve
                                                                  : PrototypeSpring.press.bezierCurve
            }
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        containmentMask: root.capsule ? capsuleShape : null
        onClicked: root.clicked()
    }
    CapsuleShape {
        id: capsuleShape
        width: root.width
        height: root.height
    }
}
