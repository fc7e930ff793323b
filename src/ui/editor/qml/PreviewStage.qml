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

    // The aim frame fades in and out (ease in and out, 0.2 s, as the footer fades on a
    // change of selection); while it fades out it stays where it was, and takes no drag.
    AimFrame {
        id: aimFrame
        objectName: "aimFrame"
        readonly property bool aiming: stage.handleKind === "aim"
        property rect shownRect
        property string shownLabel
        Component.onCompleted: follow()
        Connections {
            target: stage
            function onChanged() { aimFrame.follow() }
        }
        function follow() {
            if (stage.handleKind === "aim") {
                shownRect = stage.handleRect
                shownLabel = stage.aimLabel
            }
        }
        property real presence: aiming ? 1 : 0
        Behavior on presence {
            NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
        visible: aiming || presence > 0
        opacity: presence
        x: shownRect.x
        y: shownRect.y
        width: shownRect.width
        height: shownRect.height
        label: shownLabel
        HandleDrag {
            enabled: aimFrame.aiming
            anchors.fill: parent
            space: root
            handle: "aim"
            stageModel: stage
        }
    }

    // A box can lie in the part of the picture a zoom leaves out: it is drawn only over
    // the preview, never over the panels around it. The handle's ring, which stands out
    // past the box's corner, keeps the gaps to the look panel and the transport row.
    Item {
        anchors.fill: parent
        anchors.rightMargin: -13
        anchors.bottomMargin: -8
        clip: true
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
    }

    Item {
        id: bubble
        objectName: "cameraBubble"
        property point drag: Qt.point(0, 0)
        property bool dragging: false
        // Where the bubble stands when not dragged. It springs there on its own spring
        // to a new corner, on the card's to a new shape, on the bounce after a drop in its
        // own corner; its first place and a new pane size it takes at once.
        property rect shownAt: stage.bubbleRect
        readonly property rect at: stage.bubbleRect
        readonly property real unit: stage.overlayUnit
        property string lastCorner: ""
        property string lastShape: ""
        Component.onCompleted: {
            lastCorner = stage.bubbleCorner
            lastShape = stage.shape
        }
        onAtChanged: {
            const shapeMoved = lastShape !== "" && stage.shape !== lastShape
            const cornerMoved = lastCorner !== "" && stage.bubbleCorner !== lastCorner
            lastShape = stage.shape
            lastCorner = stage.bubbleCorner
            if (shapeMoved)
                springTo(root.shapeSpring)
            else if (cornerMoved)
                springTo(root.bubbleSpring)
            else if (moving.running)
                springTo(moving.spring)
            else
                shownAt = at
        }
        function springTo(spring) {
            moving.stop()
            moving.spring = spring
            moving.from = shownAt
            moving.to = at
            moving.start()
        }
        PropertyAnimation {
            id: moving
            property var spring: root.bubbleSpring
            target: bubble
            property: "shownAt"
            duration: spring.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: spring.bezierCurve
        }
        x: shownAt.x + drag.x
        y: shownAt.y + drag.y
        width: shownAt.width
        height: shownAt.height

        // It comes and goes fading and growing from nothing about its centre.
        readonly property bool shown: stage.bubbleShown
        property real presence: shown ? 1 : 0
        Behavior on presence {
            NumberAnimation {
                duration: root.bubbleSpring.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.bubbleSpring.bezierCurve
            }
        }
        visible: shown || presence > 0
        enabled: shown
        opacity: Math.min(1, Math.max(0, presence))
        scale: 0.01 + 0.99 * presence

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
            CameraBubbleView {
                objectName: "bubbleCamera"
                anchors.fill: parent
                visible: stage.cameraFrames !== null
                player: stage.cameraFrames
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
                // It springs from where it was let go: to its own corner on the bounce,
                // or on its own spring when the corner changes.
                bubble.dragging = false
                bubble.shownAt = Qt.rect(bubble.x, bubble.y, bubble.width, bubble.height)
                bubble.drag = Qt.point(0, 0)
                bubble.springTo(PrototypeSpring.bounce)
                stage.dropBubble(d)
            }
        }
        Accessible.role: Accessible.Graphic
        Accessible.name: "Camera bubble"
    }
}
