import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.Editor

// One backdrop as a 30-point round swatch; the selected one wears a ring with a gap in
// the window colour.
Kivo4PressStyle {
    id: root

    property string backdrop: ""
    property string name: ""
    property bool selected: false
    property string wallpaperPath: ""

    pressScale: 0.9
    implicitWidth: 30
    implicitHeight: 30
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.checked: selected
    ToolTip.text: name
    ToolTip.visible: hovered
    ToolTip.delay: 600

    Item {
        width: 30
        height: 30
        BackdropSwatchArt {
            anchors.fill: parent
            backdrop: root.backdrop
            wallpaperPath: root.wallpaperPath
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 0.5
            border.color: Kivo4Style.palette.swatchRim
        }
        Item {
            objectName: "rings"
            anchors.fill: parent
            opacity: root.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -2
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Kivo4Style.palette.window
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -4
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Kivo4Style.palette.swatchSelectedRing
            }
        }
    }
}
