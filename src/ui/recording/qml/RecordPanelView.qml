import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Recording

// The record panel: the coach tip, the hint line and the bar with Close, the source
// tiles, the microphone and camera rows, Go live and Record. Everything it shows comes
// from `model`; it keeps only its animation state. Menus are the window's own native
// menus: the view asks for one through `menuRequested`.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    // "windows", "mic" or "camera", at a point of the view.
    signal menuRequested(string which, point at)
    signal goLiveRequested()

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text
    // The kit's springs: the sheet (0.42, 0.86) for the bar and every change of the
    // panel's state, the bounce (0.46, 0.56) for the tile icons and the coach; the hint
    // line's entrance is softer (0.46, 0.84).
    readonly property var sheet: PrototypeSpring.sheet
    readonly property var bounce: PrototypeSpring.bounce
    readonly property var hintSpring: RecordingSprings.spring(0.46, 0.84)
    readonly property real coachBottom: -12
    readonly property bool hasTip: model.tip.length > 0
    readonly property real coachRoom: hasTip ? Math.max(coach.targetHeight - coachBottom, 0) : 0
    // The Record button's middle across the content (hint line and bar).
    readonly property real recordMidX: bar.x + barRow.x + buttonsRow.x + recordButton.x + recordButton.width / 2
    readonly property real sideRoom: (!hasTip || content.width <= 0) ? 40
        : Math.max(coach.targetWidth / 2 - (content.width - recordMidX) + 8, 40)

    property bool shown: true
    property string bounced: ""

    // The paddings as drawn: they follow coachRoom and sideRoom on the panel's spring.
    property real shownSideRoom: sideRoom
    property real shownCoachRoom: coachRoom
    Behavior on shownSideRoom { SheetSpring {} }
    Behavior on shownCoachRoom { SheetSpring {} }

    // The entrance, 0 hidden to 1 shown: the bar on the sheet spring, the hint line on its
    // own spring 0.16 s later. Hiding (before a replay) happens at once.
    property bool entranceAnimated: true
    property real barPresence: shown ? 1 : 0
    property real hintPresence: shown ? 1 : 0
    Behavior on barPresence {
        enabled: root.entranceAnimated
        SheetSpring {}
    }
    Behavior on hintPresence {
        enabled: root.entranceAnimated
        SequentialAnimation {
            PauseAnimation { duration: root.shown ? 160 : 0 }
            NumberAnimation { duration: root.hintSpring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.hintSpring.bezierCurve }
        }
    }

    // The refusal shake: out to 6 on a quick loose spring (0.24, 0.3), and 0.12 s later
    // back to 0 on a calmer one (0.3, 0.6) from wherever the first had got to.
    property real shakeTime: -1 // ms since the refusal; -1 at rest
    readonly property real shakeHandOver: 6 * RecordingSprings.value(0.24, 0.3, 0.12)
    readonly property real shake: shakeTime < 0 ? 0
        : shakeTime < 120 ? 6 * RecordingSprings.value(0.24, 0.3, shakeTime / 1000)
        : shakeHandOver * (1 - RecordingSprings.value(0.3, 0.6, (shakeTime - 120) / 1000))

    // The window takes room that grows at once and gives back room that goes once the
    // content has moved: one resize either way, and a leaving coach is not cut off.
    property real heldSideRoom
    property real heldCoachRoom
    Component.onCompleted: {
        heldSideRoom = sideRoom
        heldCoachRoom = coachRoom
    }
    onSideRoomChanged: if (sideRoom > heldSideRoom) heldSideRoom = sideRoom
    onCoachRoomChanged: if (coachRoom > heldCoachRoom) heldCoachRoom = coachRoom
    onShownSideRoomChanged: if (shownSideRoom === sideRoom) heldSideRoom = sideRoom
    onShownCoachRoomChanged: if (shownCoachRoom === coachRoom) heldCoachRoom = coachRoom
    implicitWidth: content.width + 2 * Math.max(sideRoom, heldSideRoom)
    implicitHeight: Math.max(coachRoom, heldCoachRoom) + 24 + content.height + 64
    focus: true

    // A repeat of a Return held down since before the panel showed (the first run's
    // last Return opens it) is no press of its own: it does not record.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat && model.recordEnabled) model.record() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat && model.recordEnabled) model.record() }

    Connections {
        target: root.model
        function onPresentationsChanged() {
            root.entranceAnimated = false
            root.shown = false
            root.entranceAnimated = true
            Qt.callLater(function() { root.shown = true })
        }
        function onRefusalsChanged() { shakeAnimation.restart() }
    }

    NumberAnimation {
        id: shakeAnimation
        target: root
        property: "shakeTime"
        from: 0
        to: 120 + RecordingSprings.settlingMs(0.3, 0.6)
        duration: to
        onFinished: root.shakeTime = -1
    }

    ColumnLayout {
        id: content
        objectName: "recordPanelContent"
        x: root.shownSideRoom
        y: root.shownCoachRoom + 24
        spacing: 10

        // The hint line.
        Item {
            id: hintLine
            objectName: "hintLine"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: hintPill.targetWidth
            implicitHeight: hintPill.targetHeight
            opacity: Math.min(1, Math.max(0, root.hintPresence))
            transform: Translate { x: root.shake; y: 6 * (1 - root.hintPresence) }

            Kivo4ShadowRect {
                anchors.fill: hintPill
                radius: 16
                color: hintPill.color
                shadow: ({ color: Qt.rgba(0, 0, 0, 0.3), y: 8, radius: 12 })
            }
            // The material under the pill's fill, in the pill's shape as it springs.
            BehindWindowBlur {
                objectName: "hintMaterial"
                x: hintPill.x
                y: hintPill.y
                width: hintPill.width
                height: hintPill.height
                radius: 16
            }
            // The line is laid out at its new size at once; the pill springs to it about
            // its middle.
            Rectangle {
                id: hintPill
                objectName: "hintPill"
                readonly property bool problem: root.model.hintIsProblem
                readonly property real targetWidth: Math.min(hintRow.implicitWidth + 15 + (problem ? 8 : 15), problem ? 760 : 100000)
                readonly property real targetHeight: Math.max(32, hintRow.implicitHeight + (problem ? 16 : 0))
                x: (hintLine.width - width) / 2
                y: (hintLine.height - height) / 2
                width: targetWidth
                height: targetHeight
                Behavior on width { SheetSpring {} }
                Behavior on height { SheetSpring {} }
                radius: 16
                color: problem ? root.palette.hintBad : root.palette.hint
                Behavior on color { SheetColorSpring {} }
                border.width: 0.5
                border.color: root.palette.floatingHairline

                RowLayout {
                    id: hintRow
                    x: 15
                    width: parent.width - 15 - (hintPill.problem ? 8 : 15)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Kivo4Icon {
                        objectName: "hintGlyph"
                        glyph: root.model.hintGlyph
                        size: 13
                        stroke: 2
                        color: "white"
                        Layout.preferredWidth: 13
                        Layout.preferredHeight: 13
                    }
                    Kivo4Text {
                        objectName: "hintText"
                        role: root.roles.hint
                        color: "white"
                        text: root.model.hintText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: hintPill.problem
                        Layout.maximumWidth: hintPill.problem ? 760 - 15 - 8 - 21 - (fixButton.visible ? fixButton.width + 8 : 0) : -1
                    }
                    Rectangle {
                        id: fixButton
                        objectName: "hintFix"
                        visible: root.model.hintFixTitle.length > 0
                        implicitWidth: fixText.implicitWidth + 22
                        implicitHeight: 26
                        radius: 13
                        color: "white"
                        scale: fixArea.pressed ? 0.94 : 1
                        Behavior on scale { ProtoPress { down: fixArea.pressed } }
                        Kivo4Text {
                            id: fixText
                            anchors.centerIn: parent
                            role: root.roles.buttonSmall
                            color: "black"
                            text: root.model.hintFixTitle
                        }
                        MouseArea {
                            id: fixArea
                            anchors.fill: parent
                            onClicked: root.model.fixHint()
                        }
                    }
                }
                MouseArea {
                    objectName: "hintMenu"
                    anchors.fill: parent
                    enabled: root.model.hintIsWindowMenu
                    visible: enabled
                    onClicked: root.menuRequested("windows", mapToItem(root, 0, height))
                }
                Accessible.name: root.model.hintText
            }
        }

        // The bar.
        Item {
            id: bar
            objectName: "recordBar"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: barRow.implicitWidth + 16
            implicitHeight: barRow.implicitHeight + 16
            opacity: Math.min(1, Math.max(0, root.barPresence))
            scale: 0.96 + 0.04 * root.barPresence
            transform: Translate { y: 16 * (1 - root.barPresence) }
            // Blurred by up to 3 points while it comes in; a settled bar is drawn as is.
            readonly property real blur: Math.max(0, 3 * (1 - root.barPresence))
            layer.enabled: blur > 0.01
            layer.effect: GaussianBlur {
                radius: Math.ceil(2 * bar.blur)
                samples: 2 * Math.ceil(2 * bar.blur) + 1
                deviation: bar.blur
                transparentBorder: true
            }

            Kivo4ShadowRect {
                anchors.fill: parent
                radius: 22
                color: root.palette.recordBar
                shadow: Kivo4Style.shadows.floatingBar
            }
            BehindWindowBlur {
                objectName: "barMaterial"
                anchors.fill: parent
                radius: 22
            }
            Rectangle {
                objectName: "barFill"
                anchors.fill: parent
                radius: 22
                color: root.palette.recordBar
                border.width: 0.5
                border.color: root.palette.barHairline
            }
            // The top highlight: the bar's outline in faint white, only along its top 2 points.
            Item {
                objectName: "barHighlight"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 2
                clip: true
                Rectangle {
                    width: bar.width
                    height: bar.height
                    radius: 22
                    color: "transparent"
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.12)
                }
            }

            RowLayout {
                id: barRow
                x: 8
                y: 8
                spacing: 4

                // Close.
                Item {
                    Layout.leftMargin: 4
                    Layout.rightMargin: 6
                    implicitWidth: 26
                    implicitHeight: 26
                    Rectangle {
                        anchors.fill: parent
                        radius: 13
                        objectName: "closeDisc"
                        color: root.palette.closeDisc
                        scale: closeArea.pressed ? 0.86 : 1
                        Behavior on scale { ProtoPress { down: closeArea.pressed } }
                        Kivo4Icon { anchors.centerIn: parent; glyph: "x"; size: 12; stroke: 2.4; color: "white"; width: 12; height: 12 }
                    }
                    MouseArea { id: closeArea; objectName: "closeButton"; anchors.fill: parent; hoverEnabled: true; onClicked: root.model.closePanel() }
                    ToolTip.text: "Close"
                    ToolTip.visible: closeArea.containsMouse
                    ToolTip.delay: 600
                    Accessible.name: "Close"
                }

                // The source tiles.
                Row {
                    spacing: 2
                    Repeater {
                        model: [
                            { source: "screen", glyph: "display", title: "Screen" },
                            { source: "window", glyph: "window", title: "Window" },
                            { source: "area", glyph: "area", title: "Area" },
                            { source: "iphone", glyph: "iphone", title: "Device" }
                        ]
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool on: root.model.source === modelData.source
                            objectName: "tile_" + modelData.source
                            width: 68
                            height: 58
                            radius: 13
                            color: on ? root.palette.sourceOn : (tileArea.containsMouse ? root.palette.sourceHover : "transparent")
                            readonly property color ink: (on || tileArea.containsMouse) ? "white" : root.palette.ink2
                            scale: tileArea.pressed ? 0.93 : 1
                            Behavior on scale { ProtoPress { down: tileArea.pressed } }
                            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                            Column {
                                anchors.centerIn: parent
                                spacing: 6
                                Kivo4Icon {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    glyph: modelData.glyph
                                    size: 22
                                    stroke: 1.6
                                    width: 22
                                    height: 22
                                    objectName: "tileIcon_" + modelData.source
                                    color: ink
                                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                    id: tileIcon
                                    // Snaps to 0.82 while bounced, springs back after.
                                    NumberAnimation {
                                        id: springBack
                                        target: tileIcon
                                        property: "scale"
                                        to: 1
                                        duration: root.bounce.duration
                                        easing.type: Easing.BezierSpline
                                        easing.bezierCurve: root.bounce.bezierCurve
                                    }
                                    Connections {
                                        target: root
                                        function onBouncedChanged() {
                                            if (root.bounced === modelData.source) {
                                                springBack.stop()
                                                tileIcon.scale = 0.82
                                            } else if (tileIcon.scale !== 1 && !springBack.running) {
                                                springBack.start()
                                            }
                                        }
                                    }
                                }
                                Kivo4Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    role: root.roles.source
                                    color: ink
                                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                    text: modelData.title
                                }
                            }
                            MouseArea {
                                id: tileArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: {
                                    root.model.choose(modelData.source)
                                    root.bounced = modelData.source
                                    bounceBack.restart()
                                }
                            }
                            Accessible.name: modelData.title
                            Accessible.selected: on
                        }
                    }
                    Timer { id: bounceBack; interval: 20; onTriggered: root.bounced = "" }
                }

                Separator {}

                // The device rows.
                Column {
                    spacing: 4
                    DeviceRow {
                        objectName: "micRow"
                        on: root.model.micOn
                        glyph: on ? "mic" : "micOff"
                        title: "Microphone"
                        line: root.model.micLine
                        meterShown: root.model.micOn
                        level: root.model.micLevel
                        onToggle: root.model.toggleMic()
                        onPick: root.menuRequested("mic", mapToItem(root, 30, height))
                    }
                    DeviceRow {
                        objectName: "cameraRow"
                        on: root.model.camOn
                        glyph: on ? "video" : "videoOff"
                        title: "Camera"
                        line: root.model.camLine
                        meterShown: false
                        level: 0
                        onToggle: root.model.toggleCamera()
                        onPick: root.menuRequested("camera", mapToItem(root, 30, height))
                    }
                }

                Separator {}

                Row {
                    id: buttonsRow
                    spacing: 8
                    Layout.rightMargin: 2
                    BigButton {
                        objectName: "goLiveButton"
                        accessibleName: "Go live"
                        fill: root.palette.goLiveButton
                        hover: Qt.rgba(1, 1, 1, 0.2)
                        hasShadow: false
                        leading: 14
                        trailing: 14
                        onClicked: root.goLiveRequested()
                        contentItem: Row {
                            spacing: 7
                            Kivo4Icon { glyph: "live"; size: 15; stroke: 1.9; width: 15; height: 15; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                            Kivo4Text { role: root.roles.goLive; color: "white"; text: "Go live"; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                    BigButton {
                        id: recordButton
                        objectName: "recordButton"
                        accessibleName: "Record"
                        fill: root.palette.red
                        hover: root.palette.redHover
                        hasShadow: true
                        leading: 16
                        trailing: 20
                        enabled: root.model.recordEnabled
                        onClicked: root.model.record()
                        contentItem: Row {
                            spacing: 9
                            Rectangle { width: 12; height: 12; radius: 6; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                            Kivo4Text { role: root.roles.record; color: "white"; text: "Record"; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
        }
    }

    // The coach: a one-line tip pointing down at Record.
    // It comes and goes moved 8 down, faded and shrunk to 0.94, on the bounce spring; a
    // new tip while it shows springs its size and place. The text stays while it leaves.
    Item {
        id: coach
        objectName: "coach"
        property string shownTip
        Component.onCompleted: shownTip = root.model.tip
        Connections {
            target: root.model
            function onTipChanged() { if (root.model.tip.length > 0) coach.shownTip = root.model.tip }
        }
        property real presence: root.hasTip ? 1 : 0
        Behavior on presence { BounceSpring {} }
        visible: root.hasTip || presence > 0.001
        opacity: Math.min(1, Math.max(0, presence))
        scale: 0.94 + 0.06 * presence
        transform: Translate { y: 8 * (1 - coach.presence) }
        readonly property real targetWidth: coachText.implicitWidth + 28
        readonly property real targetHeight: coachText.implicitHeight + 20
        width: targetWidth
        height: targetHeight
        Behavior on width { enabled: root.hasTip && coach.presence > 0; BounceSpring {} }
        Behavior on height { enabled: root.hasTip && coach.presence > 0; BounceSpring {} }
        x: content.x + root.recordMidX - width / 2
        y: content.y + root.coachBottom - height
        Kivo4ShadowRect { anchors.fill: parent; radius: 11; color: root.palette.coach; shadow: Kivo4Style.shadows.coach }
        Rectangle {
            width: 12; height: 12; radius: 2
            color: root.palette.coach
            rotation: 45
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - 6 - 1
        }
        Rectangle { anchors.fill: parent; radius: 11; color: root.palette.coach }
        Kivo4Text {
            id: coachText
            x: 14
            y: 10
            role: root.roles.coach
            color: "white"
            text: coach.shownTip
        }
    }

    component SheetSpring: NumberAnimation {
        duration: root.sheet.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.sheet.bezierCurve
    }
    component SheetColorSpring: ColorAnimation {
        duration: root.sheet.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.sheet.bezierCurve
    }
    component BounceSpring: NumberAnimation {
        duration: root.bounce.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.bounce.bezierCurve
    }
    // The kit's press: in along its quick curve, back out on the press spring.
    component ProtoPress: NumberAnimation {
        property bool down
        duration: down ? PrototypeSpring.pressIn.duration : PrototypeSpring.press.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: down ? PrototypeSpring.pressIn.bezierCurve : PrototypeSpring.press.bezierCurve
    }

    component Separator: Rectangle {
        Layout.fillHeight: true
        Layout.margins: 8
        implicitWidth: 0.5
        color: root.palette.recordSeparator
    }

    component DeviceRow: Row {
        id: row
        property bool on
        property string glyph
        property string title
        property string line
        property bool meterShown
        property real level
        signal toggle()
        signal pick()
        spacing: 8
        leftPadding: 4
        rightPadding: 2
        height: 26
        Kivo4Icon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: row.glyph; size: 16; stroke: 1.9; width: 18; height: 16
            color: row.on ? "white" : root.palette.ink3
            Behavior on color { SheetColorSpring {} }
        }
        Rectangle {
            objectName: row.objectName + "_name"
            anchors.verticalCenter: parent.verticalCenter
            width: 236
            height: 22
            radius: 6
            color: nameArea.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
            Row {
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 7
                Kivo4Text {
                    id: kindText
                    role: root.roles.deviceKind
                    color: row.on ? "white" : root.palette.ink3
                    Behavior on color { SheetColorSpring {} }
                    text: row.title
                }
                // The line takes what the title leaves of the name area, less its padding.
                Kivo4Text {
                    objectName: row.objectName + "_line"
                    role: root.roles.deviceName
                    color: row.on ? root.palette.ink2 : root.palette.ink3
                    Behavior on color { SheetColorSpring {} }
                    text: row.line
                    elide: Text.ElideRight
                    width: Math.max(0, Math.min(implicitWidth, 236 - 2 * 6 - 7 - kindText.implicitWidth))
                }
            }
            MouseArea { id: nameArea; anchors.fill: parent; hoverEnabled: true; onClicked: row.pick() }
            Accessible.name: row.title + ": " + row.line + ". Click to pick another."
        }
        MeterBars {
            objectName: row.objectName + "_meter"
            anchors.verticalCenter: parent.verticalCenter
            level: row.level
            opacity: row.meterShown ? 1 : 0
            Behavior on opacity { SheetSpring {} }
        }
        Item { width: 4; height: 1 }
        ProtoSwitch {
            objectName: row.objectName + "_switch"
            anchors.verticalCenter: parent.verticalCenter
            isOn: row.on
            small: true
            label: row.title
            onAction: row.toggle()
        }
    }

    component MeterBars: Row {
        id: meter
        property real level: 0
        spacing: 2
        Repeater {
            model: 5
            delegate: Rectangle {
                required property int index
                readonly property bool lit: meter.level > index / 5
                objectName: "bar" + index + (lit ? "_lit" : "")
                width: 3
                height: 10
                radius: 1.5
                color: lit ? (index === 4 ? root.palette.yellow : root.palette.green) : root.palette.meterUnlit
                Behavior on color { ColorAnimation { duration: 80 } }
            }
        }
    }

    component BigButton: Item {
        id: button
        property color fill
        property color hover
        property bool hasShadow
        property real leading
        property real trailing
        property Item contentItem
        // Its label is drawn inside contentItem; a screen reader reads this.
        property string accessibleName
        signal clicked()
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: if (enabled) clicked()
        implicitWidth: contentItem.implicitWidth + leading + trailing
        implicitHeight: 42
        opacity: enabled ? 1 : 0.4
        Behavior on opacity { SheetSpring {} }
        scale: (enabled && buttonArea.pressed) ? 0.95 : 1
        Behavior on scale { ProtoPress { down: button.enabled && buttonArea.pressed } }
        Kivo4ShadowRect {
            anchors.fill: parent
            visible: button.hasShadow && button.enabled
            radius: 13
            color: button.fill
            shadow: Kivo4Style.shadows.bigRecordButton
        }
        Rectangle {
            anchors.fill: parent
            radius: 13
            color: (buttonArea.containsMouse && button.enabled) ? button.hover : button.fill
        }
        Component.onCompleted: {
            contentItem.parent = button
            contentItem.x = Qt.binding(function() { return button.leading })
            contentItem.anchors.verticalCenter = button.verticalCenter
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: button.enabled
            onClicked: button.clicked()
        }
    }
}
