import QtQuick
import Kivo.Design

// The window picker over the screen: all but invisible, with the window under the
// pointer (or the picked one) outlined in blue and named in a pill at its middle. The
// pointer is read by the picker's own input window, never by this view.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property color blue: Kivo4Style.palette.blue

    // Black at a trace of alpha, so that the panel is there without showing.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.002)
    }

    Item {
        id: highlight
        objectName: "highlight"
        visible: root.model.lit
        x: root.model.litRect.x
        y: root.model.litRect.y
        width: root.model.litRect.width
        height: root.model.litRect.height

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(root.blue.r, root.blue.g, root.blue.b, 0.2)
        }
        // The stroke lies inside the edge.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(root.blue.r, root.blue.g, root.blue.b, 0.92)
        }

        Rectangle {
            id: pill
            objectName: "labelPill"
            anchors.centerIn: parent
            width: row.implicitWidth + 28
            height: row.implicitHeight + 18
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.62)

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6

                Kivo4Icon {
                    glyph: "window"
                    size: 13
                    stroke: 2
                    color: "white"
                    width: 13
                    height: 13
                    anchors.verticalCenter: parent.verticalCenter
                }
                Kivo4Text {
                    objectName: "labelText"
                    role: Kivo4Style.text.glassButton
                    color: "white"
                    text: root.model.litLabel
                    visible: text.length > 0
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, Math.max(0, highlight.width - 28 - 19))
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
