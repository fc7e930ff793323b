import QtQuick
import Kivo.Design

// A window's ground, edge to edge, with a hairline highlight along its top.
Rectangle {
    property color ground: Kivo4Style.palette.window

    color: ground

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 0.5
        color: Kivo4Style.palette.windowTopHighlight
    }
}
