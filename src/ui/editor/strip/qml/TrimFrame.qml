import QtQuick
import Kivo.Design
import Kivo.Strip

// The yellow frame around the kept part of the recording, its top and bottom strips
// broken over the gaps between clips, with a grab handle just outside each end. It only
// shows: the strip's presses do the trimming.
Item {
    id: root

    // The strip's model (StripController).
    required property QtObject strip

    objectName: "trimFrame"
    width: Math.max(strip.trimWidth, 0)
    height: 64
    Accessible.name: "Trim: drag the yellow ends"
    Repeater {
        model: root.strip.trimStrips
        Item {
            required property var modelData
            x: modelData.x
            width: modelData.width
            height: 64
            Rectangle { width: parent.width; height: 3; color: Kivo4Style.palette.yellow }
            Rectangle { y: 61; width: parent.width; height: 3; color: Kivo4Style.palette.yellow }
        }
    }
    TrimHandle { x: -13; y: -3; leading: true }
    TrimHandle { x: root.width; y: -3; leading: false }

    component TrimHandle: Item {
        property bool leading: true
        width: 13
        height: 70
        // Each end is a thing of its own to a screen reader, where a person's hand takes it.
        Accessible.role: Accessible.Grip
        Accessible.name: leading ? "Trim the start" : "Trim the end"
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Kivo4Style.palette.yellow
        }
        // The inner side is square.
        Rectangle {
            x: parent.leading ? 7 : 0
            width: 6
            height: parent.height
            color: Kivo4Style.palette.yellow
        }
        StripGlyph {
            anchors.centerIn: parent
            width: 11
            height: 11
            name: parent.leading ? "chevronLeft" : "chevronRight"
            size: 11
            stroke: 3
            color: Kivo4Style.palette.onYellow
        }
    }
}
