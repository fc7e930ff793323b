import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Player 1.0

// The floating strip shown while Kivo goes live: the monitor of what is sent, what is
// happening, the bubble and zoom switches, and the stop button. Everything it shows
// comes from `model`; it keeps no state of its own. Dragging its ground moves the panel.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root; this floating
    // surface shows as active whichever window has the keyboard.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.AlwaysActive
    }

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text
    readonly property bool stopping: model.stopTitle === "Stop"
    // Every change of the bar's state springs to its new look, unless the person asked
    // for less motion. The bar's spring is the kit's snap (response 0.3, damping 0.84).
    readonly property bool moves: !model.reduceMotion
    readonly property var spring: PrototypeSpring.snap

    Connections {
        target: root.model
        function onStateChanged() {
            if (root.moves)
                stateSpring.restart()
        }
    }
    // The text column takes its new words in, fading up from nothing.
    NumberAnimation {
        id: stateSpring
        objectName: "stateSpring"
        target: textColumn
        property: "opacity"
        from: 0
        to: 1
        duration: root.spring.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.spring.bezierCurve
    }

    implicitWidth: 795
    // The bar's own height, taller by the rows a sentence needs beyond the bar's two (how
    // to watch) or three (why it stopped): every sentence is shown whole.
    implicitHeight: 119 + Math.ceil(rowsBeyond(howText, 2) + rowsBeyond(troubleText, 3))

    function rowsBeyond(text, rows) {
        if (!text.visible || text.lineCount <= rows)
            return 0
        return (text.lineCount - rows) * (text.contentHeight / text.lineCount)
    }

    Item {
        id: bar
        width: 795
        height: root.implicitHeight
        anchors.centerIn: parent

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: root.palette.liveBar
            border.width: 0.5
            border.color: root.palette.barHairline
        }
        MouseArea {
            anchors.fill: parent
            onPressed: root.Window.window.startSystemMove()
        }

        Item {
            id: padded
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.leftMargin: 10
            anchors.bottomMargin: 10
            anchors.rightMargin: 12
        }
        // The row keeps its own width, centred in the bar, whichever items it shows.
        RowLayout {
            x: padded.x + (padded.width - width) / 2
            y: padded.y
            width: Math.min(implicitWidth, padded.width)
            height: padded.height
            // Each item after the monitor keeps 16 to its left as its own margin, so the
            // switches can grow that gap in with themselves.
            spacing: 0

            Item {
                id: monitor
                objectName: "monitor"
                Layout.preferredWidth: 176
                Layout.preferredHeight: 99
                Layout.alignment: Qt.AlignVCenter

                Rectangle {
                    id: monitorShape
                    anchors.fill: parent
                    radius: 11
                    visible: false
                }
                Item {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.effect: OpacityMask {
                        maskSource: monitorShape
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: root.palette.livePreviewGround
                    }
                    FrameItem {
                        objectName: "monitorFrames"
                        anchors.fill: parent
                        source: root.model.preview.frames
                        fillMode: FrameItem.Fit
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 11
                    color: "transparent"
                    border.width: 0.5
                    border.color: root.palette.floatingHairline
                }
            }

            Column {
                id: textColumn
                objectName: "textColumn"
                Layout.leftMargin: 16
                // 318 wide, giving way first when the row is too long for the bar.
                Layout.fillWidth: true
                Layout.preferredWidth: 318
                Layout.maximumWidth: 318
                Layout.alignment: Qt.AlignVCenter
                spacing: 0

                Row {
                    spacing: 7
                    Item {
                        width: indicator.width
                        height: headline.height
                        Item {
                            id: indicator
                            anchors.verticalCenter: parent.verticalCenter
                            width: root.model.isOnAir ? 9 : root.model.preparing ? 13 : 9
                            height: width
                            // Made only on air: its ring pulses even when hidden, and a
                            // new spell on air starts a new dot.
                            Loader {
                                active: root.model.isOnAir
                                anchors.fill: parent
                                sourceComponent: LiveDot {
                                    reduceMotion: root.model.reduceMotion
                                }
                            }
                            // Made only while it shows: a spinner turns even when hidden.
                            Loader {
                                active: !root.model.isOnAir && root.model.preparing
                                sourceComponent: Kivo4Spinner {
                                    size: 13
                                }
                            }
                            Rectangle {
                                visible: !root.model.isOnAir && !root.model.preparing
                                anchors.fill: parent
                                radius: width / 2
                                color: root.palette.ink3
                            }
                        }
                    }
                    Kivo4Text {
                        id: headline
                        objectName: "headline"
                        role: root.roles.liveStatus
                        text: root.model.headline
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, textColumn.width - 16
                                        - (clock.visible ? clock.implicitWidth + 7 : 0)
                                        - (toCamera.visible ? toCamera.implicitWidth + 7 : 0))
                    }
                    Kivo4Text {
                        id: clock
                        objectName: "clock"
                        visible: root.model.isOnAir && root.model.clock !== ""
                        role: root.roles.liveStatus
                        font.weight: Font.Medium
                        color: root.palette.ink2
                        text: root.model.clock
                    }
                    Kivo4Text {
                        id: toCamera
                        objectName: "toKivoCamera"
                        visible: root.model.isOnAir && root.model.toKivoCamera
                        role: root.roles.liveStatus
                        font.weight: Font.Medium
                        color: root.palette.ink2
                        text: "to Kivo Camera"
                        maximumLineCount: 1
                    }
                }
                Kivo4Text {
                    objectName: "what"
                    visible: root.model.what !== ""
                    width: textColumn.width
                    topPadding: 6
                    bottomPadding: 5
                    role: root.roles.liveDetail
                    color: root.palette.ink2
                    text: root.model.what
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Row {
                    visible: root.model.how !== ""
                    spacing: 6
                    Item {
                        width: 12
                        height: 14
                        Kivo4Icon {
                            y: 2
                            glyph: "info"
                            size: 12
                            color: root.palette.blue
                        }
                    }
                    Kivo4Text {
                        id: howText
                        objectName: "how"
                        width: textColumn.width - 18
                        role: root.roles.liveDetail
                        color: "white"
                        // Built in C++ with every character escaped; only the bold phrase is markup.
                        textFormat: Text.StyledText
                        text: root.model.howMarkup
                        wrapMode: Text.WordWrap
                    }
                }
                Kivo4Text {
                    id: troubleText
                    objectName: "trouble"
                    visible: root.model.trouble !== ""
                    width: textColumn.width
                    topPadding: 6
                    role: root.roles.liveDetail
                    color: "white"
                    text: root.model.trouble
                    wrapMode: Text.WordWrap
                }
            }

            Column {
                id: switches
                objectName: "switches"
                // 0 hidden, 1 shown; the column opens its width and fades in with it.
                property real reveal: root.model.showsSwitches ? 1 : 0
                Behavior on reveal {
                    enabled: root.moves
                    NumberAnimation {
                        objectName: "switchesSpring"
                        duration: root.spring.duration
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: root.spring.bezierCurve
                    }
                }
                visible: reveal > 0
                opacity: Math.min(reveal, 1)
                clip: reveal < 1
                Layout.leftMargin: 16 * reveal
                Layout.preferredWidth: implicitWidth * reveal
                Layout.alignment: Qt.AlignVCenter
                rightPadding: 4
                spacing: 7

                SwitchRow {
                    objectName: "bubbleRow"
                    title: "Bubble"
                    accessibility: "Camera bubble"
                    help: "Camera bubble: show or hide your face, from the next frame."
                    isOn: root.model.bubbleOn
                    onSetTo: value => root.model.setBubble(value)
                }
                SwitchRow {
                    objectName: "zoomRow"
                    title: "Zoom on clicks"
                    accessibility: "Zoom on clicks"
                    help: "Zoom on clicks: the picture zooms toward where you click."
                    isOn: root.model.zoomOnClicks
                    onSetTo: value => root.model.setZoomOnClicks(value)
                }
            }

            Kivo4Button {
                objectName: "stopButton"
                Layout.leftMargin: 16
                Layout.alignment: Qt.AlignVCenter
                kind: root.stopping ? "stop" : "plain"
                size: "regular"
                heightOverride: 42
                cornerOverride: 13
                paddingOverride: 16
                text: root.model.stopTitle
                glyph: root.stopping ? "stopSq" : "x"
                onClicked: root.model.stop()
                Accessible.name: root.stopping ? "Stop live" : "Close the live bar"
                Accessible.description: root.model.stopHelp

                HelpTip {
                    objectName: "stopHelp"
                    text: root.model.stopHelp
                }
            }
        }
    }

    component SwitchRow: Item {
        id: row
        property string title
        property string accessibility
        property string help
        property bool isOn
        signal setTo(bool value)

        width: Math.max(148, label.implicitWidth + 12 + toggle.implicitWidth)
        height: Math.max(label.implicitHeight, toggle.implicitHeight)
        Accessible.description: help

        Kivo4Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            role: root.roles.liveDetail
            color: "white"
            text: row.title
        }
        HelpTip {
            objectName: row.objectName + "Help"
            text: row.help
        }
        Kivo4PartsSwitch {
            id: toggle
            objectName: row.objectName + "Switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            small: true
            isOn: row.isOn
            label: row.accessibility
            onSetTo: value => row.setTo(value)
        }
    }
}
