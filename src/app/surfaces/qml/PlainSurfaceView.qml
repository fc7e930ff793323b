import QtQuick
import Kivo.Design

// The kit's plain surface: the window ground with the destination's title, and an
// optional line beneath it. Shown by a surface until its own view lands.
ProtoWindowBackground {
    id: root

    property string title
    property string line

    radius: 12

    Column {
        anchors.centerIn: parent
        spacing: 6

        Kivo4Text {
            anchors.horizontalCenter: parent.horizontalCenter
            role: Kivo4Style.text.shareTitle
            text: root.title
        }
        Kivo4Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.line.length > 0
            text: root.line
        }
    }
}
