import QtQuick
import Kivo.Design

// The selected zoom's aim frame: what the zoom shows when fully in, with its level and
// the hint that it can be dragged. The label ignores the pointer, so a drag on it
// moves the frame.
Item {
    id: root

    property string label: ""

    Rectangle {
        anchors.fill: parent
        anchors.margins: -0.5
        radius: 8.5
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Kivo4Style.palette.aimFill
        border.width: 2
        border.color: Kivo4Style.palette.blue
    }
    Rectangle {
        objectName: "aimLabel"
        x: 6
        y: 6
        width: row.implicitWidth + 14
        height: row.implicitHeight + 8
        radius: 6
        color: Kivo4Style.palette.blue
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            Kivo4Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: "zoomIn"
                size: 11
                stroke: 2.4
                color: "white"
            }
            Kivo4Text {
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.aimLabel
                color: "white"
                text: root.label
            }
        }
    }
    Accessible.role: Accessible.Graphic
    Accessible.name: "Aim frame for the selected zoom"
}
