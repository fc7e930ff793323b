import QtQuick
import QtQuick.Layouts
import Kivo.Design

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
    // The kit's springs: the sheet (0.42, 0.86) for the bar, the bounce (0.46, 0.56) for
    // the tile icons and the coach.
    readonly property var sheet: PrototypeSpring.sheet
    readonly property var bounce: PrototypeSpring.bounce
    readonly property real coachBottom: -12
    readonly property bool hasTip: model.tip.length > 0
    readonly property real coachRoom: hasTip ? Math.max(coach.height - coachBottom, 0) : 0
    // The Record button's middle across the content (hint line and bar).
    readonly property real recordMidX: bar.x + barRow.x + buttonsRow.x + recordButton.x + recordButton.width / 2
    readonly property real sideRoom: (!hasTip || content.width <= 0) ? 40
        : Math.max(coach.width / 2 - (content.width - recordMidX) + 8, 40)

    property real shake: 0
    property bool shown: true
    property string bounced: ""

    implicitWidth: content.width + 2 * sideRoom
    implicitHeight: coachRoom + 24 + content.height + 64
    focus: true

    Keys.onReturnPressed: if (model.recordEnabled) model.record()
    Keys.onEnterPressed: if (model.recordEnabled) model.record()

    Connections {
        target: root.model
        function onPresentationsChanged() {
            root.shown = false
            Qt.callLater(function() { root.shown = true })
        }
        function onRefusalsChanged() { shakeAnimation.restart() }
    }

    SequentialAnimation {
        id: shakeAnimation
        NumberAnimation { target: root; property: "shake"; to: 6; duration: 90; easing.type: Easing.OutQuad }
        NumberAnimation { target: root; property: "shake"; to: 0; duration: 260; easing.type: Easing.OutBack }
    }

    ColumnLayout {
        id: content
        objectName: "recordPanelContent"
        x: root.sideRoom
        y: root.coachRoom + 24
        spacing: 10

        // The hint line.
        Item {
            id: hintLine
            objectName: "hintLine"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: hintPill.width
            implicitHeight: hintPill.height
            opacity: root.shown ? 1 : 0
            transform: Translate { x: root.shake; y: root.shown ? 0 : 6 }
            Behavior on opacity {
                SequentialAnimation {
                    PauseAnimation { duration: root.shown ? 160 : 0 }
                    NumberAnimation { duration: root.sheet.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.sheet.bezierCurve }
                }
            }

            Kivo4ShadowRect {
                anchors.fill: hintPill
                radius: 16
                color: root.model.hintIsProblem ? root.palette.hintBad : root.palette.hint
                shadow: ({ color: Qt.rgba(0, 0, 0, 0.3), y: 8, radius: 12 })
            }
            Rectangle {
                id: hintPill
                readonly property bool problem: root.model.hintIsProblem
                width: Math.min(hintRow.implicitWidth + 15 + (problem ? 8 : 15), problem ? 760 : 100000)
                height: Math.max(32, hintRow.implicitHeight + (problem ? 16 : 0))
                radius: 16
                color: problem ? root.palette.hintBad : root.palette.hint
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
            opacity: root.shown ? 1 : 0
            scale: root.shown ? 1 : 0.96
            transform: Translate { y: root.shown ? 0 : 16 }
            Behavior on opacity { NumberAnimation { duration: root.sheet.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.sheet.bezierCurve } }
            Behavior on scale { NumberAnimation { duration: root.sheet.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.sheet.bezierCurve } }

            Kivo4ShadowRect {
                anchors.fill: parent
                radius: 22
                color: root.palette.recordBar
                shadow: Kivo4Style.shadows.floatingBar
            }
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: root.palette.recordBar
                border.width: 0.5
                border.color: root.palette.barHairline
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
                        color: root.palette.closeDisc
                        scale: closeArea.pressed ? 0.86 : 1
                        Kivo4Icon { anchors.centerIn: parent; glyph: "x"; size: 12; stroke: 2.4; color: "white"; width: 12; height: 12 }
                    }
                    MouseArea { id: closeArea; objectName: "closeButton"; anchors.fill: parent; onClicked: root.model.closePanel() }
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
                            scale: tileArea.pressed ? 0.93 : 1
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
                                    color: (on || tileArea.containsMouse) ? "white" : root.palette.ink2
                                    scale: root.bounced === modelData.source ? 0.82 : 1
                                    Behavior on scale {
                                        enabled: root.bounced === ""
                                        NumberAnimation { duration: root.bounce.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.bounce.bezierCurve }
                                    }
                                }
                                Kivo4Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    role: root.roles.source
                                    color: (on || tileArea.containsMouse) ? "white" : root.palette.ink2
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
    Item {
        id: coach
        objectName: "coach"
        visible: root.hasTip
        width: coachText.implicitWidth + 28
        height: coachText.implicitHeight + 20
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
            text: root.model.tip
        }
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
                Kivo4Text { role: root.roles.deviceKind; color: row.on ? "white" : root.palette.ink3; text: row.title }
                Kivo4Text {
                    role: root.roles.deviceName
                    color: row.on ? root.palette.ink2 : root.palette.ink3
                    text: row.line
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, 236 - 12 - 7 - 80)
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
        scale: (enabled && buttonArea.pressed) ? 0.95 : 1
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
