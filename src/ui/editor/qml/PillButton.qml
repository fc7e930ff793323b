import QtQuick
import QtQuick.Controls
import Kivo.Design

// The transport row's pill: an icon and a text on a 30-point capsule, lit when `on`,
// or a progress track when `hasProgress`. `help` is the tooltip. Given less than its
// implicit width, its text ends in an ellipsis rather than spilling past the capsule.
Kivo4PressStyle {
    id: root
    capsule: true

    property bool on: false
    property bool hasProgress: false
    property real progress: 0
    property string glyph: ""
    property real glyphSize: 14
    property real glyphStroke: 2
    property real glyphOpacity: 1
    property string text: ""
    property string help: ""

    pressScale: 0.95
    // Counted from the text's own width, not the row's, which narrows with an elided text.
    implicitWidth: icon.width + label.spacing + labelText.implicitWidth + 24
    implicitHeight: 30

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600

    Item {
        width: root.width
        height: root.height

        Rectangle {
            id: capsule
            anchors.fill: parent
            radius: height / 2
            color: root.hasProgress ? Kivo4Style.palette.pillButton
                 : root.on ? Kivo4Style.palette.pillButtonOn
                 : root.hovered ? Kivo4Style.palette.pillButtonHover : Kivo4Style.palette.pillButton
            clip: true
            Rectangle {
                visible: root.hasProgress
                width: parent.width * Math.max(0, Math.min(1, root.progress))
                height: parent.height
                radius: height / 2
                color: Kivo4Style.palette.purple
                opacity: 0.42
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 0.5
            border.color: root.on ? Kivo4Style.palette.pillButtonOnHairline : Kivo4Style.palette.pillButtonHairline
        }
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 6
            Kivo4Icon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                glyph: root.glyph
                size: root.glyphSize
                stroke: root.glyphStroke
                opacity: root.glyphOpacity
                color: labelText.color
            }
            Kivo4Text {
                id: labelText
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.pillButton
                color: root.on ? Kivo4Style.palette.pillButtonOnText : "white"
                text: root.text
                width: Math.max(0, Math.min(implicitWidth, root.width - 24 - icon.width - label.spacing))
                elide: Text.ElideRight
            }
        }
    }
}
