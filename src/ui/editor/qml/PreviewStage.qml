import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Player 1.0
import Kivo.Editor

// The editor's picture area: the preview in its rounded card (a click plays or
// pauses), the aim frame or blur box of the selection while paused, and the camera
// bubble that springs to the nearest corner.
Item {
    id: root

    property QtObject editor
    readonly property alias model: stage

    PreviewStageModel {
        id: stage
        editor: root.editor
        size: Qt.size(root.width, root.height)
        displayScale: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    }

    readonly property rect slot: stage.slot
    readonly property var shapeSpring: EditorSprings.spring(0.55, 0.82)
    readonly property var bubbleSpring: EditorSprings.spring(0.46, 0.56)

    Item {
        id: card
        objectName: "previewCard"
        // Only a new shape springs; the first place and a new pane size are taken at once.
        property bool reshaping: false
        property string shape: stage.shape
        property string shownShape: ""
        onShapeChanged: {
            if (shownShape !== "") {
                reshaping = true
                reshaped.restart()
            }
            shownShape = shape
        }
        Timer {
            id: reshaped
            interval: root.shapeSpring.duration
            onTriggered: card.reshaping = false
        }
        x: root.slot.x
        y: root.slot.y
        width: root.slot.width
        height: root.slot.height
        Behavior on width { enabled: card.reshaping; NumberAnimation { duration: root.shapeSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.shapeSpring.bezierCurve } }
        Behavior on height { enabled: card.reshaping; NumberAnimation { duration: root.shapeSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.shapeSpring.bezierCurve } }
        Behavior on x { enabled: card.reshaping; NumberAnimation { duration: root.shapeSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.shapeSpring.bezierCurve } }
        Behavior on y { enabled: card.reshaping; NumberAnimation { duration: root.shapeSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.shapeSpring.bezierCurve } }

        Kivo4ShadowRect {
            anchors.fill: parent
            radius: 12
            color: "black"
            shadow: Kivo4Style.shadows.preview
        }
        Item {
            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: card.width
                    height: card.height
                    radius: 12
                }
            }
            Rectangle {
                anchors.fill: parent
                color: "black"
            }
            FrameItem {
                objectName: "previewPicture"
                anchors.fill: parent
                source: stage.frames
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 0.5
            border.color: Kivo4Style.palette.previewHairline
        }
        MouseArea {
            objectName: "previewClick"
            anchors.fill: parent
            onClicked: stage.togglePlay()
        }
    }

    AimFrame {
        objectName: "aimFrame"
        visible: stage.handleKind === "aim"
        x: stage.handleRect.x
        y: stage.handleRect.y
        width: stage.handleRect.width
        height: stage.handleRect.height
        label: stage.aimLabel
        HandleDrag {
            anchors.fill: parent
            space: root
            handle: "aim"
            stageModel: stage
        }
    }

    BlurBox {
        id: blurBox
        objectName: "blurBox"
        visible: stage.handleKind === "blur"
        x: stage.handleRect.x
        y: stage.handleRect.y
        width: stage.handleRect.width
        height: stage.handleRect.height
        HandleDrag {
            anchors.fill: parent
            space: root
            handle: "move"
            stageModel: stage
            cursorShape: Qt.SizeAllCursor
        }
        HandleDrag {
            objectName: "blurResize"
            parent: blurBox.handle
            anchors.fill: parent
            space: root
            handle: "resize"
            stageModel: stage
            cursorShape: Qt.SizeFDiagCursor
        }
    }

    Item {
        id: bubble
        objectName: "cameraBubble"
        property point drag: Qt.point(0, 0)
        property bool dragging: false
        // Only a drop springs; the bubble takes its first place and a new size at once.
        property bool springing: false
        readonly property rect at: stage.bubbleRect
        readonly property real unit: stage.overlayUnit
        x: at.x + drag.x
        y: at.y + drag.y
        width: at.width
        height: at.height
        visible: stage.bubbleShown
        opacity: stage.bubbleShown ? 1 : 0
        Behavior on x { enabled: bubble.springing; NumberAnimation { duration: PrototypeSpring.bounce.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: PrototypeSpring.bounce.bezierCurve } }
        Behavior on y { enabled: bubble.springing; NumberAnimation { duration: PrototypeSpring.bounce.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: PrototypeSpring.bounce.bezierCurve } }

        Kivo4ShadowRect {
            anchors.fill: parent
            radius: width / 2
            color: "black"
            shadow: ({ color: Qt.rgba(0, 0, 0, 0.35), y: 8 * bubble.unit, radius: 12 * bubble.unit })
        }
        Item {
            anchors.fill: parent
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: bubble.width
                    height: bubble.height
                    radius: width / 2
                }
            }
            FrameItem {
                anchors.fill: parent
                visible: stage.cameraFrames !== null
                source: stage.cameraFrames
                fillMode: FrameItem.Fill
            }
            Kivo4Face {
                anchors.fill: parent
                visible: stage.cameraFrames === null
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1.5 * bubble.unit - 1.5 * bubble.unit
            radius: width / 2
            color: "transparent"
            border.width: 3 * bubble.unit
            border.color: Qt.rgba(1, 1, 1, 0.94)
        }
        MouseArea {
            property point press
            anchors.fill: parent
            preventStealing: true
            hoverEnabled: true
            ToolTip.text: "Drag the bubble; it springs to the nearest corner"
            ToolTip.visible: containsMouse && !pressed
            ToolTip.delay: 600
            onPressed: mouse => { press = mapToItem(root, mouse.x, mouse.y) }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const at = mapToItem(root, mouse.x, mouse.y)
                const d = Qt.point(at.x - press.x, at.y - press.y)
                if (!bubble.dragging && Math.hypot(d.x, d.y) < 1)
                    return
                bubble.dragging = true
                bubble.drag = d
            }
            onReleased: {
                if (!bubble.dragging)
                    return
                // A copy: a point read from a property follows the property.
                const d = Qt.point(bubble.drag.x, bubble.drag.y)
                // Both in one turn: the offset returns to zero as the corner changes,
                // so the bubble springs from where it was let go.
                bubble.dragging = false
                bubble.springing = true
                bubble.drag = Qt.point(0, 0)
                stage.dropBubble(d)
                springEnd.restart()
            }
        }
        Timer {
            id: springEnd
            interval: PrototypeSpring.bounce.duration
            onTriggered: bubble.springing = false
        }
        Accessible.role: Accessible.Graphic
        Accessible.name: "Camera bubble"
    }
}
