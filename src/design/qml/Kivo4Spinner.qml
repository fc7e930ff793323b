import QtQuick
import Kivo.Design
import QtQuick.Shapes

// A faint ring with a white quarter arc that turns once every 0.7 s from the moment the
// spinner comes on screen.
Item {
    id: root

    property real size: 16
    property bool turning: false
    property real spin: 0

    implicitWidth: size
    implicitHeight: size
    Component.onCompleted: turning = true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(1, 1, 1, 0.25)
    }
    Shape {
        anchors.fill: parent
        rotation: 225 + root.spin
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: "white"
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            PathAngleArc {
                centerX: root.size / 2
                centerY: root.size / 2
                radiusX: root.size / 2 - 1
                radiusY: root.size / 2 - 1
                startAngle: 0
                sweepAngle: 90
            }
        }
    }
    NumberAnimation on spin {
        from: 0
        to: 360
        duration: 700
        loops: Animation.Infinite
        running: root.turning
    }

    Accessible.name: "Working"
}
