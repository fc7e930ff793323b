import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Kivo.Design

// The area frame over its screen: everything outside the frame dimmed, a dashed border
// just inside its edge, the size in pixels in the middle and a round handle on each
// corner. Draws only; the grip beside it takes the mouse.
Item {
    id: root

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    // The frame's controller: `frameRect` (this view's own points) and `label`.
    property QtObject model
    readonly property rect frame: model ? model.frameRect : Qt.rect(0, 0, 0, 0)
    readonly property color dim: Qt.rgba(0, 0, 0, 0.34)

    // The dimming, in four bands around the frame.
    Rectangle { x: 0; y: 0; width: root.width; height: Math.max(0, root.frame.y); color: root.dim }
    Rectangle {
        x: 0; y: root.frame.y + root.frame.height
        width: root.width; height: Math.max(0, root.height - y); color: root.dim
    }
    Rectangle { x: 0; y: root.frame.y; width: Math.max(0, root.frame.x); height: root.frame.height; color: root.dim }
    Rectangle {
        x: root.frame.x + root.frame.width; y: root.frame.y
        width: Math.max(0, root.width - x); height: root.frame.height; color: root.dim
    }

    // The border, stroked inside the frame's edge: 4.5 on, 4.5 off.
    Shape {
        objectName: "frameBorder"
        x: root.frame.x
        y: root.frame.y
        width: root.frame.width
        height: root.frame.height
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.95)
            strokeWidth: 1.5
            strokeStyle: ShapePath.DashLine
            dashPattern: [3, 3]
            dashOffset: 0
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            fillColor: "transparent"
            startX: 0.75; startY: 0.75
            PathLine { x: root.frame.width - 0.75; y: 0.75 }
            PathLine { x: root.frame.width - 0.75; y: root.frame.height - 0.75 }
            PathLine { x: 0.75; y: root.frame.height - 0.75 }
            PathLine { x: 0.75; y: 0.75 }
        }
    }

    Rectangle {
        objectName: "sizeLabel"
        x: Math.round(root.frame.x + (root.frame.width - width) / 2)
        y: Math.round(root.frame.y + (root.frame.height - height) / 2)
        width: labelText.implicitWidth + 18
        height: labelText.implicitHeight + 12
        radius: 7
        color: Qt.rgba(0, 0, 0, 0.6)
        Kivo4Text {
            id: labelText
            anchors.centerIn: parent
            // The kit's 12-pixel semibold role with the tabular digits of the tray clock.
            role: Kivo4Style.text.menuBarItem
            color: "white"
            text: root.model ? root.model.label : ""
        }
    }

    Repeater {
        model: [
            { west: true, north: true },
            { west: false, north: true },
            { west: true, north: false },
            { west: false, north: false }
        ]
        delegate: Item {
            required property var modelData
            x: modelData.west ? root.frame.x - 5.5 : root.frame.x + root.frame.width - 6.5
            y: modelData.north ? root.frame.y - 5.5 : root.frame.y + root.frame.height - 6.5
            width: 12
            height: 12
            Rectangle {
                id: disc
                anchors.fill: parent
                radius: 6
                color: "white"
                visible: false
            }
            DropShadow {
                anchors.fill: disc
                source: disc
                transparentBorder: true
                horizontalOffset: 0
                verticalOffset: 1
                radius: 2
                samples: 5
                color: Qt.rgba(0, 0, 0, 0.45)
            }
        }
    }
}
