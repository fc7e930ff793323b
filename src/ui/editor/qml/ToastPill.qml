import QtQuick
import Kivo.Design

// The editor's toast: plain text on a dark capsule, wrapping within 640 points.
Item {
    id: root

    property string text: ""
    signal tapped

    readonly property real maxWidth: 640
    implicitWidth: Math.min(maxWidth, label.implicitWidth + 32)
    implicitHeight: Math.max(32.5, label.height + 20) + 2

    Kivo4ShadowRect {
        id: pill
        y: 2
        width: root.width
        height: root.height - 2
        radius: Math.min(height, width) / 2
        color: Kivo4Style.palette.toast
        shadow: Kivo4Style.shadows.toast
    }
    Rectangle {
        anchors.fill: pill
        radius: Math.min(height, width) / 2
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.16)
    }
    Kivo4Text {
        id: label
        x: 16
        anchors.verticalCenter: pill.verticalCenter
        width: Math.min(implicitWidth, root.maxWidth - 32)
        role: Kivo4Style.text.toast
        color: "white"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: root.text
    }
    MouseArea {
        anchors.fill: pill
        onClicked: root.tapped()
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
