import QtQuick
import Kivo.Design

// A selected blur region with its round resize handle, whose centre sits half a point
// outside the bottom-right corner; its 24-point target is larger than the dot.
Item {
    id: root

    // The handle's grab target, for the stage's resize drag.
    readonly property alias handle: handle

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Kivo4Style.palette.blurBoxFill
        border.width: 2
        border.color: Kivo4Style.palette.purple
    }
    Item {
        id: handle
        objectName: "blurHandle"
        x: root.width - 24 + 12.5
        y: root.height - 24 + 12.5
        width: 24
        height: 24
        z: 1
        Rectangle {
            anchors.centerIn: parent
            width: 15
            height: 15
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Kivo4Style.palette.purple
        }
        Rectangle {
            anchors.centerIn: parent
            width: 13
            height: 13
            radius: width / 2
            color: "white"
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Resize the blur box"
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: "Blur box"
}
