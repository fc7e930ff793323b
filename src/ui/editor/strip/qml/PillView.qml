import QtQuick
import Kivo.Design
import Kivo.Strip

// One edit object on the rail: its colour and glyph by kind, its label, the grips at its
// ends, and the white ring and stronger shadow while selected. The look comes whole from
// the strip's model (`pill`).
Item {
    id: root

    required property var pill

    width: pill.width
    height: 20

    Kivo4ShadowRect {
        anchors.fill: parent
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.001)
        shadow: root.pill.selected ? Kivo4Style.shadows.pillSelected : Kivo4Style.shadows.pill
    }
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: 6
        color: root.pill.fill
        border.color: root.pill.border
        border.width: root.pill.borderWidth
        clip: true

        Row {
            anchors.centerIn: parent
            spacing: 4
            // The pill is one element to a screen reader, labelled as a whole: its parts
            // are not elements of their own.
            StripGlyph {
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                width: root.pill.glyphSize
                height: root.pill.glyphSize
                name: root.pill.glyph
                size: root.pill.glyphSize
                stroke: root.pill.glyphStroke
                color: root.pill.content
            }
            Kivo4Text {
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.pill
                text: root.pill.label
                color: root.pill.content
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
            }
        }
        // The grips: 1.5 × 10 bars 3 points inside each end.
        Rectangle {
            x: 3
            anchors.verticalCenter: parent.verticalCenter
            width: 1.5
            height: 10
            radius: 1
            color: root.pill.grip
        }
        Rectangle {
            x: parent.width - 3.5 - width
            anchors.verticalCenter: parent.verticalCenter
            width: 1.5
            height: 10
            radius: 1
            color: root.pill.grip
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: -1
        visible: root.pill.selected
        radius: 8
        color: "transparent"
        border.color: "white"
        border.width: 2
    }
}
