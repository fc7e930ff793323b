import QtQuick
import Kivo.Design
import Qt5Compat.GraphicalEffects

// A rounded rectangle with a version-4 shadow, drawn by the shadow rule: radius half
// the blur, no horizontal offset, `shadow.y` down.
Item {
    id: root

    property color color: "white"
    property real radius: 0
    property var shadow: Kivo4Style.shadows.pill

    Rectangle {
        id: shape
        anchors.fill: parent
        radius: root.radius
        color: root.color
        visible: false
    }
    DropShadow {
        anchors.fill: shape
        source: shape
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: root.shadow.y
        radius: root.shadow.radius
        samples: 1 + 2 * Math.ceil(root.shadow.radius)
        color: root.shadow.color
    }
}
