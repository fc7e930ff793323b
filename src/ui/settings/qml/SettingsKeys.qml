import QtQuick
import Kivo.Design

// Key caps of a keyboard shortcut, one per name, in order.
Row {
    id: root

    property var keys: []
    spacing: 4

    Repeater {
        model: root.keys
        Item {
            required property string modelData
            width: label.implicitWidth + 12
            height: label.implicitHeight + 6
            Rectangle {
                anchors.fill: parent
                radius: 5
                color: Qt.rgba(1, 1, 1, 0.14)
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 2
                anchors.rightMargin: 2
                height: 1
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Kivo4Text {
                id: label
                anchors.centerIn: parent
                role: Kivo4Style.text.settingsTab
                font.weight: Font.DemiBold
                text: modelData
            }
        }
    }
}
