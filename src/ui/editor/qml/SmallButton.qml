import QtQuick
import Kivo.Design

// A 26-point capsule button of kind "plain" or "record".
Kivo4PressStyle {
    id: root

    property string kind: "plain"
    property string glyph: ""
    property real glyphSize: 13
    property real glyphStroke: 2
    property string text: ""

    pressScale: 0.95
    implicitWidth: label.implicitWidth + 22
    implicitHeight: 26
    Accessible.role: Accessible.Button
    Accessible.name: text

    Rectangle {
        width: root.width
        height: root.height
        radius: height / 2
        color: root.kind === "record" ? (root.hovered ? Kivo4Style.palette.redHover : Kivo4Style.palette.red)
                                      : (root.hovered ? Kivo4Style.palette.buttonHover : Kivo4Style.palette.button)
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Kivo4Icon {
                visible: root.glyph !== ""
                anchors.verticalCenter: parent.verticalCenter
                glyph: root.glyph
                size: root.glyphSize
                stroke: root.glyphStroke
                color: "white"
            }
            Kivo4Text {
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.buttonSmall
                color: "white"
                text: root.text
            }
        }
    }
}
