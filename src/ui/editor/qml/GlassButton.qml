import QtQuick
import QtQuick.Controls
import Kivo.Design

// The editor's glass button: a 32-point capsule of white text or a 32-point circle of
// one icon, in kind "glass" (translucent, with a hairline and a top highlight), "rec"
// (red) or "primary" (blue). `help` is the tooltip.
Kivo4PressStyle {
    id: root
    capsule: true

    property string kind: "glass"
    property bool icon: false
    property string text: ""
    property string glyph: ""
    property real glyphSize: 15
    property real glyphStroke: 2
    property string help: ""
    property string accessibleName: text

    pressScale: icon ? 0.9 : 0.95
    implicitWidth: icon ? 32 : label.implicitWidth + 26
    implicitHeight: 32

    readonly property color fill: kind === "rec" ? (hovered ? Kivo4Style.palette.redHover : Kivo4Style.palette.red)
                                : kind === "primary" ? (hovered ? Kivo4Style.palette.blueHover : Kivo4Style.palette.blue)
                                : (hovered ? Kivo4Style.palette.glassHover : Kivo4Style.palette.glass)

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600

    Item {
        width: root.width
        height: root.height

        Kivo4ShadowRect {
            anchors.fill: parent
            visible: root.kind !== "glass"
            radius: height / 2
            color: root.fill
            shadow: root.kind === "rec" ? Kivo4Style.shadows.recordButton : Kivo4Style.shadows.primaryButton
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: root.fill
            border.width: root.kind === "glass" ? 0.5 : 0
            border.color: Kivo4Style.palette.glassHairline
            Behavior on color {
                ColorAnimation { duration: 150; easing.type: Easing.OutQuad }
            }
        }
        // The top highlight: a faint 1-point ring seen only along the top 2 points.
        Item {
            visible: root.kind === "glass"
            width: parent.width
            height: 2
            clip: true
            Rectangle {
                width: root.width
                height: root.height
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.05)
            }
        }
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 7
            Kivo4Icon {
                visible: root.glyph !== ""
                anchors.verticalCenter: parent.verticalCenter
                glyph: root.glyph
                size: root.glyphSize
                stroke: root.glyphStroke
                color: "white"
            }
            Kivo4Text {
                visible: root.text !== "" && !root.icon
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.glassButton
                color: "white"
                text: root.text
            }
        }
    }
}
