import QtQuick
import QtQuick.Window
import Kivo.Design

// A tool tip in a window of its own, so that the small window it belongs to does not cut
// it: shown under its parent once the pointer has rested there for a moment.
Item {
    id: tip

    property string text
    readonly property bool shown: popup.visible

    anchors.fill: parent

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (!hovered)
                popup.visible = false
        }
    }
    Timer {
        interval: 700
        running: hover.hovered && tip.text !== ""
        onTriggered: {
            const below = tip.mapToGlobal(0, tip.height + 4)
            popup.x = below.x
            popup.y = below.y
            popup.visible = true
        }
    }

    Window {
        id: popup
        objectName: "helpTipWindow"
        flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
        color: Kivo4Style.palette.popover
        width: Math.min(label.implicitWidth, 320) + 16
        height: label.implicitHeight + 10

        Kivo4Text {
            id: label
            x: 8
            y: 5
            width: Math.min(implicitWidth, 320)
            role: Kivo4Style.text.liveDetail
            wrapMode: Text.WordWrap
            text: tip.text
        }
    }
}
