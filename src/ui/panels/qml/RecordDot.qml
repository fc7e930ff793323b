import QtQuick
import Kivo.Design

// The red record dot, 10 across, with a white ring unless `ringless`; a `pulsing` dot
// eases between full size and three quarters of it, 0.55 s each way, for as long as it shows.
Item {
    id: root

    property bool ringless: false
    property bool pulsing: false

    implicitWidth: 10
    implicitHeight: 10

    Rectangle {
        id: dot
        anchors.fill: parent
        radius: width / 2
        color: Kivo4Style.palette.red
        border.width: 2
        border.color: root.ringless ? "transparent" : Qt.rgba(1, 1, 1, 0.95)

        SequentialAnimation on scale {
            running: root.pulsing && root.visible
            loops: Animation.Infinite
            NumberAnimation { to: 0.75; duration: 550; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 1; duration: 550; easing.type: Easing.InOutQuad }
        }
    }
}
