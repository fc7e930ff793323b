import QtQuick
import Kivo.Design

// The on-air dot: a steady red dot with a ring that grows to three times its size while
// it fades, over and over; only the steady dot with Reduce Motion on.
Item {
    id: root

    property bool reduceMotion: false
    property bool pulse: false

    implicitWidth: 9
    implicitHeight: 9
    Component.onCompleted: pulse = true

    Rectangle {
        id: ring
        visible: !root.reduceMotion
        anchors.fill: parent
        radius: width / 2
        color: Kivo4Style.palette.red
        opacity: 0.6

        ParallelAnimation {
            running: root.pulse && !root.reduceMotion
            loops: Animation.Infinite
            NumberAnimation {
                target: ring
                property: "scale"
                from: 1
                to: 3
                duration: 1600
                easing.type: Easing.OutQuad
            }
            NumberAnimation {
                target: ring
                property: "opacity"
                from: 0.6
                to: 0
                duration: 1600
                easing.type: Easing.OutQuad
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Kivo4Style.palette.red
    }
}
