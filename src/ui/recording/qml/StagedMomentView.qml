import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Player 1.0

// The staged moment over the whole screen: the blurred desktop picture under
// everything, the frame with the look's backdrop, the card with its shadow and the lent
// player, the pill near the bottom and the white flash. Every value and its motion comes
// from `stage`; this view only draws and animates them. Moves and fades run on animators
// where Qt has them: the render thread plays those alone, where every frame of an
// animation run here holds the main thread until the render thread has drawn the last.
Item {
    id: root

    required property QtObject stage

    // The staged play covers the whole screen: nothing under it is drawn, as each
    // full-screen picture costs a software renderer dearly.
    readonly property bool playerCovers: root.stage.playerShown && root.stage.frameOpacity >= 1
        && root.stage.frameCorners <= 0.5 && root.stage.frameRect.x <= 0 && root.stage.frameRect.y <= 0
        && root.stage.frameRect.width >= root.width && root.stage.frameRect.height >= root.height

    width: stage.screenSize.width
    height: stage.screenSize.height

    // Without a compositor nothing shows through: a ground of its own until it settles.
    Rectangle {
        anchors.fill: parent
        visible: root.stage.opaque && !root.playerCovers
        color: Kivo4Style.palette.film
    }
    FrameItem {
        objectName: "underGround"
        anchors.fill: parent
        anchors.margins: -40
        visible: root.stage.opaque && root.stage.hasUnder && !root.playerCovers
        source: root.stage.underFrames
        fillMode: FrameItem.Fill
    }

    FrameItem {
        id: under
        objectName: "under"
        anchors.fill: parent
        anchors.margins: -40
        visible: root.stage.hasUnder
        source: root.stage.underFrames
        fillMode: FrameItem.Fill
        opacity: root.stage.underOpacity
        Behavior on opacity {
            OpacityAnimator {
                duration: root.stage.underMotion.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.stage.underMotion.curve
            }
        }
    }

    Item {
        id: frame
        objectName: "frame"
        x: root.stage.frameRect.x
        y: root.stage.frameRect.y
        width: root.stage.frameRect.width
        height: root.stage.frameRect.height
        clip: true
        opacity: root.stage.frameOpacity

        Behavior on x { XAnimator { duration: root.stage.frameMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameMotion.curve } }
        Behavior on y { YAnimator { duration: root.stage.frameMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameMotion.curve } }
        Behavior on width { NumberAnimation { duration: root.stage.frameMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameMotion.curve } }
        Behavior on height { NumberAnimation { duration: root.stage.frameMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameMotion.curve } }
        Behavior on opacity { OpacityAnimator { duration: root.stage.frameOpacityMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameOpacityMotion.curve } }

        property real corners: root.stage.frameCorners
        Behavior on corners { NumberAnimation { duration: root.stage.frameCornersMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.frameCornersMotion.curve } }
        layer.enabled: corners > 0.5
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: frame.width
                height: frame.height
                radius: frame.corners
            }
        }

        FrameItem {
            id: backdrop
            objectName: "backdrop"
            anchors.fill: parent
            source: root.stage.backdropFrames
            fillMode: FrameItem.Fill
            opacity: root.stage.playerShown ? 0 : root.stage.backdropOpacity
            Behavior on opacity { OpacityAnimator { duration: root.stage.backdropMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.backdropMotion.curve } }
            ScaleAnimator {
                id: bloom
                property var motion: ({ duration: 0, curve: [0.33, 0.33, 0.67, 0.67, 1, 1] })
                target: backdrop
                from: 1.16
                to: 1
                duration: bloom.motion.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: bloom.motion.curve
            }
        }

        Item {
            id: card
            objectName: "card"
            x: root.stage.cardRect.x
            y: root.stage.cardRect.y
            visible: !root.stage.playerShown
            transformOrigin: Item.TopLeft
            Behavior on x { XAnimator { duration: root.stage.cardMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.cardMotion.curve } }
            Behavior on y { YAnimator { duration: root.stage.cardMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.cardMotion.curve } }

            // A new size that keeps the picture's shape plays as a scale from the size shown,
            // on the render thread: animating the size itself would hold the main thread,
            // and the moment's beats with it, for every frame. The radius and the shadow are
            // in proportion to the size, so they follow the scale.
            property size goal: Qt.size(-1, -1)
            function place(rect, motion) {
                if (rect.width === goal.width && rect.height === goal.height)
                    return
                goal = Qt.size(rect.width, rect.height)
                cardScaleRun.stop()
                cardWidthRun.stop()
                cardHeightRun.stop()
                const shownWidth = width * scale
                const shownHeight = height * scale
                scale = 1
                const moving = motion !== undefined && motion.duration > 0 && shownWidth > 0 && shownHeight > 0
                    && rect.width > 0 && rect.height > 0
                if (!moving) {
                    width = rect.width
                    height = rect.height
                    return
                }
                if (Math.abs(shownWidth * rect.height - shownHeight * rect.width) <= 0.005 * shownWidth * rect.height) {
                    width = rect.width
                    height = rect.height
                    // Drawn at once as shown: the render thread may draw a frame before
                    // the animator's first step.
                    scale = shownWidth / rect.width
                    cardScaleRun.from = scale
                    cardScaleRun.duration = motion.duration
                    cardScaleRun.easing.bezierCurve = motion.curve
                    cardScaleRun.start()
                    return
                }
                // A change of shape (a picture clipped by the screen's edge) has no animator.
                width = shownWidth
                height = shownHeight
                for (const run of [cardWidthRun, cardHeightRun]) {
                    run.duration = motion.duration
                    run.easing.bezierCurve = motion.curve
                }
                cardWidthRun.to = rect.width
                cardHeightRun.to = rect.height
                cardWidthRun.start()
                cardHeightRun.start()
            }
            ScaleAnimator { id: cardScaleRun; target: card; to: 1; easing.type: Easing.BezierSpline }
            NumberAnimation { id: cardWidthRun; target: card; property: "width"; easing.type: Easing.BezierSpline }
            NumberAnimation { id: cardHeightRun; target: card; property: "height"; easing.type: Easing.BezierSpline }
            Connections {
                target: root.stage
                function onCardChanged() { card.place(root.stage.cardRect, root.stage.cardMotion) }
            }
            Component.onCompleted: place(root.stage.cardRect, undefined)

            // Where the corners are going; the layer's shader below rounds them on the
            // render thread. The layer comes and goes with the corners, so the card tells it.
            property real corners: root.stage.cardCorners
            property var cornersShader: null
            onCornersChanged: if (cornersShader) cornersShader.roundTo(corners, root.stage.cardCornersMotion)
            // Only the shadow, cast downwards: worked out by the glow's own shader in one
            // pass rather than a blur of a layer, which a full-screen card cannot afford.
            RectangularGlow {
                objectName: "shadow"
                y: root.stage.shadowDrop
                width: card.width
                height: card.height
                glowRadius: root.stage.shadowRadius
                spread: 0
                cornerRadius: Math.min(card.width / 2, card.height / 2, card.corners) + root.stage.shadowRadius
                color: "black"
                opacity: root.stage.shadowOpacity
                Behavior on opacity { OpacityAnimator { duration: root.stage.cardMotion.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.stage.cardMotion.curve } }
            }

            Item {
                id: picture
                anchors.fill: parent
                // Square corners need no layer: the first frames, a whole screen wide,
                // go up without a pass of it (seconds in software GL when cold).
                layer.enabled: card.corners > 0.5
                layer.effect: ShaderEffect {
                    id: rounded
                    objectName: "cardCorners"
                    property var source
                    property real radius: 0
                    property size size: Qt.size(width, height)
                    fragmentShader: "qrc:/qt/qml/Kivo/Recording/shaders/cardcorners.frag.qsb"
                    UniformAnimator { id: roundRun; target: rounded; uniform: "radius"; easing.type: Easing.BezierSpline }
                    function roundTo(radiusNow, motion) {
                        roundRun.stop()
                        if (motion === undefined || !(motion.duration > 0) || radius === radiusNow) {
                            radius = radiusNow
                            return
                        }
                        roundRun.from = radius
                        roundRun.to = radiusNow
                        roundRun.duration = motion.duration
                        roundRun.easing.bezierCurve = motion.curve
                        roundRun.start()
                    }
                    Component.onCompleted: {
                        card.cornersShader = rounded
                        roundTo(card.corners, root.stage.cardCornersMotion)
                    }
                    Component.onDestruction: if (card.cornersShader === rounded) card.cornersShader = null
                }
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(0.08, 0.08, 0.08, 1)
                }
                FrameItem {
                    id: cardPicture
                    anchors.fill: parent
                    source: root.stage.cardFrames
                    fillMode: FrameItem.Fill
                }
                // The rewind's softness: a blurred copy painted ahead, faded in and out
                // over the picture rather than a blur worked out on every frame.
                FrameItem {
                    id: softPicture
                    objectName: "softCard"
                    anchors.fill: parent
                    source: root.stage.softCardFrames
                    fillMode: FrameItem.Fill
                    opacity: 0
                }
                // The light band that sweeps the landed card once.
                Rectangle {
                    id: sheen
                    objectName: "sheen"
                    width: card.width * 0.7
                    height: card.height * 1.4
                    y: -card.height * 0.2
                    x: -width
                    opacity: 0
                    rotation: -Math.atan2(0.18 * card.height, card.width) * 180 / Math.PI
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.3; color: Qt.rgba(1, 1, 1, 0) }
                        GradientStop { position: 0.48; color: Qt.rgba(1, 1, 1, 0.2) }
                        GradientStop { position: 0.56; color: Qt.rgba(1, 1, 1, 0.05) }
                        GradientStop { position: 0.66; color: Qt.rgba(1, 1, 1, 0) }
                    }
                }
            }
            SequentialAnimation {
                id: sheenRun
                property var motion: ({ duration: 0, curve: [0.33, 0.33, 0.67, 0.67, 1, 1] })
                PropertyAction { target: sheen; property: "opacity"; value: 1 }
                XAnimator {
                    target: sheen
                    from: -0.6 * card.width * 0.7 - 0.1 * card.width
                    to: 1.6 * card.width * 0.7 - 0.1 * card.width
                    duration: sheenRun.motion.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: sheenRun.motion.curve
                }
                PropertyAction { target: sheen; property: "opacity"; value: 0 }
            }
            // A softness that comes and sharpens again, along half a sine.
            SequentialAnimation {
                id: rewindRun
                property int length: 0
                OpacityAnimator { target: softPicture; from: 0; to: 1; duration: rewindRun.length / 2; easing.type: Easing.OutSine }
                OpacityAnimator { target: softPicture; from: 1; to: 0; duration: rewindRun.length / 2; easing.type: Easing.InSine }
            }
        }

        FrameItem {
            objectName: "player"
            anchors.fill: parent
            visible: root.stage.player !== null
            opacity: root.stage.playerShown ? 1 : 0
            source: root.stage.player ? root.stage.player.frames : null
            fillMode: FrameItem.Fill
        }
    }

    // The pill: what the automatic edit is doing, then what it did.
    Item {
        id: pill
        objectName: "pill"
        x: root.stage.pillFrame.x
        y: root.stage.pillFrame.y
        width: root.stage.pillFrame.width
        height: root.stage.pillFrame.height
        opacity: 0
        // Hidden, its shadow's layer is not drawn either.
        visible: opacity > 0
        transformOrigin: Item.Center
        property real rise: 0
        property real blur: 0
        transform: Translate { y: pill.rise }

        Rectangle {
            id: pillShadowShape
            anchors.fill: parent
            radius: 25
            color: "black"
            visible: false
        }
        DropShadow {
            anchors.fill: pillShadowShape
            source: pillShadowShape
            transparentBorder: true
            verticalOffset: 14
            radius: 20
            samples: 41
            color: Qt.rgba(0, 0, 0, 0.35)
            cached: true
        }
        Item {
            id: pillBody
            anchors.fill: parent
            layer.enabled: pill.blur > 0.01
            layer.effect: FastBlur { radius: pill.blur }

            Rectangle {
                anchors.fill: parent
                radius: 25
                color: Qt.rgba(18 / 255, 18 / 255, 22 / 255, 0.62)
                border.width: 0.5
                border.color: Qt.rgba(1, 1, 1, 0.22)
            }
            Rectangle {
                objectName: "disc"
                x: 11
                y: 11
                width: 28
                height: 28
                radius: 14
                color: root.stage.pillBusy ? Qt.rgba(1, 1, 1, 0.14) : Kivo4Style.palette.green

                Shape {
                    objectName: "spinner"
                    visible: root.stage.pillBusy
                    x: 7.5
                    y: 7.5
                    width: 13
                    height: 13
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeColor: "white"
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.FlatCap
                        PathAngleArc { centerX: 6.5; centerY: 6.5; radiusX: 5.5; radiusY: 5.5; startAngle: 0; sweepAngle: 90 }
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 700
                        loops: Animation.Infinite
                        running: root.stage.pillBusy && pill.opacity > 0
                    }
                }
                Shape {
                    objectName: "check"
                    visible: !root.stage.pillBusy
                    x: 8
                    y: 8
                    width: 12
                    height: 12
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeColor: "white"
                        strokeWidth: 1.5
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        startX: 2.6; startY: 6.3
                        PathLine { x: 4.75; y: 8.45 }
                        PathLine { x: 9.4; y: 3.7 }
                    }
                }
            }
            Repeater {
                id: pillItems
                model: root.stage.pillItems
                delegate: Item {
                    id: element
                    required property var modelData
                    required property int index
                    readonly property bool isDot: modelData.kind === "dot"
                    readonly property bool isPart: modelData.kind === "part"
                    x: modelData.x
                    width: modelData.width
                    height: pill.height
                    property real rise: 0
                    transform: Translate { y: element.rise }

                    Rectangle {
                        visible: element.isDot
                        y: 23.5
                        width: 3
                        height: 3
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                    Kivo4Text {
                        visible: !element.isDot
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        role: element.isPart ? Kivo4Style.text.momentPill : Kivo4Style.text.momentPillStrong
                        text: element.modelData.text
                        elide: Text.ElideRight
                        color: Qt.rgba(1, 1, 1, element.isPart && !root.stage.pillBusy ? 0.88 : 1)
                    }
                }
            }
        }

        ParallelAnimation {
            id: pillFocusIn
            NumberAnimation { target: pill; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.7, 0.3, 1.0, 1, 1] }
            NumberAnimation { target: pill; property: "rise"; from: 10; to: 0; duration: root.pillSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.pillSpring.curve }
            NumberAnimation { target: pill; property: "scale"; from: 0.94; to: 1; duration: root.pillSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.pillSpring.curve }
            NumberAnimation { target: pill; property: "blur"; from: 9 * root.stage.pixelScale; to: 0; duration: 360; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.75, 0.25, 1.0, 1, 1] }
        }
        NumberAnimation { id: pillFadeIn; target: pill; property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
        NumberAnimation { id: pillFadeOut; target: pill; property: "opacity"; to: 0; duration: 250; easing.type: Easing.InOutQuad }
        ParallelAnimation {
            id: pillFocusOut
            NumberAnimation { target: pill; property: "opacity"; to: 0; duration: 170; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.9, 0.6, 1, 1] }
            NumberAnimation { target: pill; property: "scale"; to: 0.96; duration: 170; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0, 0.9, 0.6, 1, 1] }
        }
    }

    // The pill's spring (0.46, 0.56) and its items' (0.46, 0.84).
    readonly property var pillSpring: root.stage ? root.springOf(0.46, 0.56) : ({ duration: 0, curve: [0.33, 0.33, 0.67, 0.67, 1, 1] })
    function springOf(response, damping) { return root.stage.springMotion(response, damping) }

    Rectangle {
        id: flash
        objectName: "flash"
        anchors.fill: parent
        color: "white"
        opacity: 0
        SequentialAnimation {
            id: flashRun
            OpacityAnimator { target: flash; from: 0; to: 0.16; duration: 105; easing.type: Easing.OutQuad }
            OpacityAnimator { target: flash; from: 0.16; to: 0; duration: 315; easing.type: Easing.OutQuad }
        }
    }

    Connections {
        target: root.stage
        function onFlashRequested() { flashRun.restart() }
        function onBloomRequested(motion) {
            bloom.motion = motion
            bloom.restart()
        }
        function onSheenRequested(motion) {
            sheenRun.motion = motion
            sheenRun.restart()
        }
        function onRewindRequested(ms) {
            rewindRun.length = ms
            rewindRun.restart()
        }
        function onPillEntered(how) {
            if (how === "inPlace")
                return
            pillFocusOut.stop()
            pillFadeOut.stop()
            pill.scale = 1
            if (how === "fade") {
                pillFadeIn.restart()
                return
            }
            pillFocusIn.restart()
            for (let i = 0; i < pillItems.count; ++i) {
                const element = pillItems.itemAt(i)
                if (element && element.isPart)
                    partIn.createObject(element, { target: element, delay: 140 + 110 * partIndex(i) }).start()
            }
        }
        function onPillLeft(reduceMotion) {
            pillFocusIn.stop()
            pillFadeIn.stop()
            if (reduceMotion)
                pillFadeOut.restart()
            else
                pillFocusOut.restart()
        }
    }
    function partIndex(i) {
        let n = 0
        for (let j = 0; j < i; ++j)
            if (root.stage.pillItems[j].kind === "part")
                ++n
        return n
    }

    // One item of the pill following the pill in: it fades and rises 4 points, growing from 96 %.
    Component {
        id: partIn
        SequentialAnimation {
            id: run
            property Item target
            property int delay: 0
            PropertyAction { target: run.target; property: "opacity"; value: 0 }
            PauseAnimation { duration: run.delay }
            ParallelAnimation {
                NumberAnimation { target: run.target; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.7, 0.3, 1.0, 1, 1] }
                NumberAnimation { target: run.target; property: "rise"; from: 4; to: 0; duration: root.partSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.partSpring.curve }
                NumberAnimation { target: run.target; property: "scale"; from: 0.96; to: 1; duration: root.partSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.partSpring.curve }
            }
            onStopped: destroy()
        }
    }
    readonly property var partSpring: root.stage ? root.springOf(0.46, 0.84) : ({ duration: 0, curve: [0.33, 0.33, 0.67, 0.67, 1, 1] })
}
