import QtQuick
import QtQuick.Controls
import Kivo.Design

// A saved look's capsule: a star and the look's name; a press puts the look on.
Kivo4PressStyle {
    id: root

    property string name: ""

    pressScale: 0.94
    implicitWidth: row.implicitWidth + 22
    implicitHeight: 24
    Accessible.role: Accessible.Button
    Accessible.name: name
    ToolTip.text: "Put this look on the kivo"
    ToolTip.visible: hovered
    ToolTip.delay: 600

    Rectangle {
        width: root.width
        height: root.height
        radius: height / 2
        color: root.hovered ? Kivo4Style.palette.chipHover : Kivo4Style.palette.chip
        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Kivo4Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: "star"
                size: 11
                stroke: 2.2
                color: Kivo4Style.palette.ink
            }
            Kivo4Text {
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.chip
                maximumLineCount: 1
                text: root.name
            }
        }
    }
}
