import QtQuick
import Kivo.Design
import Kivo.Editor

// The bar of the object selected on the strip: its title and length, a zoom's sizes or
// a skip's speeds, the hint, and the remove button.
Item {
    id: root

    property QtObject editor
    readonly property alias model: bar

    ObjectBarModel {
        id: bar
        editor: root.editor
    }

    implicitWidth: content.implicitWidth + 17
    implicitHeight: 38

    Kivo4ShadowRect {
        anchors.fill: parent
        radius: 13
        color: Kivo4Style.palette.objectBar
        shadow: Kivo4Style.shadows.objectBar
    }
    Rectangle {
        anchors.fill: parent
        radius: 13
        color: "transparent"
        border.width: 0.5
        border.color: Kivo4Style.palette.floatingHairline
    }
    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Kivo4Icon {
                anchors.verticalCenter: parent.verticalCenter
                glyph: bar.glyph
                size: bar.glyphSize
                stroke: bar.glyphStroke
                color: "white"
            }
            Kivo4Text {
                objectName: "objectTitle"
                anchors.verticalCenter: parent.verticalCenter
                role: Kivo4Style.text.objectBarTitle
                color: "white"
                text: bar.title
            }
        }
        SmallSegments {
            objectName: "objectSegments"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.segments.length > 0
            options: bar.segments
            onChosen: index => bar.choose(index)
        }
        Kivo4Text {
            objectName: "objectHint"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.hint !== ""
            role: Kivo4Style.text.objectBarHint
            color: Kivo4Style.palette.ink2
            maximumLineCount: 1
            text: bar.hint
        }
        Kivo4PressStyle {
            id: remove
            objectName: "removeButton"
            anchors.verticalCenter: parent.verticalCenter
            pressScale: 0.92
            implicitWidth: removeLabel.implicitWidth + 20
            implicitHeight: 28
            onClicked: bar.remove()
            Accessible.role: Accessible.Button
            Accessible.name: bar.removeLabel
            Rectangle {
                width: remove.width
                height: remove.height
                radius: 9
                color: remove.hovered ? Qt.rgba(Kivo4Style.palette.red.r, Kivo4Style.palette.red.g, Kivo4Style.palette.red.b, 0.3) : Qt.rgba(1, 1, 1, 0.1)
                Row {
                    id: removeLabel
                    anchors.centerIn: parent
                    spacing: 5
                    Kivo4Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "trash"
                        size: 13
                        stroke: 2
                        color: "white"
                    }
                    Kivo4Text {
                        anchors.verticalCenter: parent.verticalCenter
                        role: Kivo4Style.text.objectBarButton
                        color: "white"
                        text: bar.removeLabel
                    }
                }
            }
        }
    }
}
