import QtQuick
import Kivo.Design

// A button that opens a choice, looking like a pop-up menu: its title and a small
// chevron on a rounded fill.
Item {
    id: root

    property string text
    readonly property bool down: area.pressed && enabled
    readonly property bool hovered: area.containsMouse
    signal clicked

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 24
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
        radius: 6
        color: Kivo4Style.palette.popUp
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Kivo4Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            role: Object.assign({}, Kivo4Style.text.buttonSmall, { "weight": Font.Medium })
            color: "white"
            maximumLineCount: 1
        }
        Kivo4Icon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "chevD"
            size: 9
            stroke: 3
            color: "white"
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: text
}
