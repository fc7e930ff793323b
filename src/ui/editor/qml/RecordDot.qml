import QtQuick
import Kivo.Design

// A 10-point red dot with a white ring; `pulsing` makes it breathe while it is shown,
// decided once when it comes on screen.
Item {
    id: root

    property bool ringless: false
    property bool pulsing: false
    property bool dim: false

    implicitWidth: 10
    implicitHeight: 10

    Item {
        anchors.fill: parent
        opacity: root.pulsing && root.dim ? 0.35 : 1
        scale: root.pulsing && root.dim ? 0.75 : 1
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Kivo4Style.palette.red
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(1, 1, 1, root.ringless ? 0 : 0.95)
        }
    }
    SequentialAnimation on dim {
        id: breathing
        running: false
        loops: Animation.Infinite
        PropertyAction { value: true }
        PauseAnimation { duration: 550 }
        PropertyAction { value: false }
        PauseAnimation { duration: 550 }
    }
    Behavior on dim { enabled: false }
    Component.onCompleted: if (pulsing) breathing.running = true
}
