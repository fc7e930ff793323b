import QtQuick
import Kivo.Design

// The red record dot, 10 across, with a white ring just outside it unless `ringless`.
// `pulsing`, read once when the dot comes on screen, makes it breathe between full and
// dimmed, 0.55 s each way, while it is shown.
Item {
    id: root

    property bool ringless: false
    property bool pulsing: false
    // 0 full, 1 dimmed (opacity 0.35, scale 0.75).
    property real dim: 0

    implicitWidth: 10
    implicitHeight: 10

    Item {
        anchors.fill: parent
        opacity: root.pulsing ? 1 - 0.65 * root.dim : 1
        scale: root.pulsing ? 1 - 0.25 * root.dim : 1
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
        NumberAnimation { from: 0; to: 1; duration: 550; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 550; easing.type: Easing.InOutQuad }
    }
    Component.onCompleted: if (pulsing) breathing.running = true
}
