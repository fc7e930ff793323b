import QtQuick
import Kivo.Design

// The editor's small capsule button: 26 high, 11 in from each side, a row of label items
// 6 apart in the small-button text, white. `kind` is "plain" or "record" (red); the fill
// brightens under the pointer, and the button shrinks to 0.95 while held.
Item {
    id: root

    property string kind: "plain"
    property string text
    default property alias leading: lead.data
    readonly property bool hovered: area.containsMouse
    readonly property bool down: area.pressed && enabled
    signal clicked

    implicitWidth: row.implicitWidth + 22
    implicitHeight: 26
    opacity: enabled ? 1 : 0.35
    scale: down ? 0.95 : 1

    Behavior on scale {
        NumberAnimation {
            duration: PrototypeSpring.press.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PrototypeSpring.press.bezierCurve
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.kind === "record" ? (root.hovered ? Kivo4Style.palette.redHover : Kivo4Style.palette.red)
                                      : (root.hovered ? Kivo4Style.palette.buttonHover : Kivo4Style.palette.button)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Row {
            id: lead
            anchors.verticalCenter: parent.verticalCenter
            visible: implicitWidth > 0
        }
        Kivo4Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            role: Kivo4Style.text.buttonSmall
            color: "white"
            maximumLineCount: 1
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        // Only the capsule takes the pointer.
        containmentMask: CapsuleShape {
            width: area.width
            height: area.height
        }
        onClicked: root.clicked()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
}
