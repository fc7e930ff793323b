import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The one-time setup of Kivo Camera: two steps with their progress, the installer's
// sentence, and "Go live" once the camera is ready. Everything comes from `model`.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text
    // Every change of the state snaps to its new look, unless the person asked for less motion.
    readonly property bool moves: !model.reduceMotion
    readonly property var spring: PrototypeSpring.snap

    component Snap: NumberAnimation {
        duration: root.spring.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.spring.bezierCurve
    }

    implicitWidth: 480
    implicitHeight: content.implicitHeight + 40
    focus: true

    Keys.onEscapePressed: root.model.pressNotNow()
    Keys.onReturnPressed: root.model.pressGoLive()
    Keys.onEnterPressed: root.model.pressGoLive()

    ProtoWindowBackground {
        anchors.fill: parent
        ground: root.palette.smallWindow
    }

    ColumnLayout {
        id: content
        x: 20
        y: 20
        width: 440
        // Each item after the header keeps the gap above it as its own margin, so the
        // message can open its gap with itself.
        readonly property real gap: 14
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignVCenter
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: root.palette.blue
                    opacity: 0.12
                }
                Kivo4Icon {
                    anchors.centerIn: parent
                    glyph: "live"
                    size: 24
                    color: root.palette.blue
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3
                Kivo4Text {
                    role: root.roles.lookTitle
                    text: "Set up Kivo Camera, once"
                }
                Kivo4Text {
                    Layout.fillWidth: true
                    role: root.roles.lookRowDetail
                    color: root.palette.ink2
                    wrapMode: Text.WordWrap
                    text: "Kivo Camera is how a call sees your staged screen. Kivo adds it to your session one time."
                }
            }
        }

        ColumnLayout {
            Layout.topMargin: content.gap
            Layout.fillWidth: true
            spacing: 8
            StepRow {
                objectName: "addRow"
                number: 1
                title: "Add Kivo Camera"
                detail: "A small camera service, part of Kivo."
                step: root.model.add
                buttonTitle: root.model.addButton
                onPressed: root.model.pressAdd()
            }
            StepRow {
                objectName: "runRow"
                number: 2
                title: "Kivo Camera is running"
                detail: "It starts with your session, in the background."
                step: root.model.allow
            }
        }

        RowLayout {
            id: message
            objectName: "message"
            // 0 gone, 1 shown: the message fades in and out, and the room it takes opens
            // and closes with it. While it fades out it keeps the last words it showed.
            property real reveal: root.model.message !== "" ? 1 : 0
            property string words
            property bool problem
            function keep() {
                if (root.model.message === "")
                    return
                words = root.model.message
                problem = root.model.isProblem
            }
            Component.onCompleted: keep()
            Behavior on reveal {
                enabled: root.moves
                Snap {
                    objectName: "messageSpring"
                }
            }
            Connections {
                target: root.model
                function onStateChanged() {
                    message.keep()
                }
            }
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight * Math.min(reveal, 1)
            Layout.topMargin: content.gap * Math.min(reveal, 1)
            visible: reveal > 0
            opacity: Math.min(reveal, 1)
            clip: reveal < 1
            spacing: 8
            // Made only while it shows: a spinner turns even when hidden.
            Loader {
                active: root.model.busy
                visible: active
                Layout.alignment: Qt.AlignTop
                sourceComponent: Kivo4Spinner {
                    size: 12
                }
            }
            Kivo4Text {
                objectName: "messageText"
                Layout.fillWidth: true
                role: root.roles.lookRowDetail
                color: message.problem ? root.palette.orange : root.palette.ink2
                wrapMode: Text.WordWrap
                text: message.words
            }
        }

        Rectangle {
            Layout.topMargin: content.gap
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.palette.rowSeparator
        }

        RowLayout {
            Layout.topMargin: content.gap
            Layout.fillWidth: true
            spacing: 8
            Kivo4Text {
                role: root.roles.lookRowDetail
                color: root.palette.ink2
                text: "Remove it any time in Kivo Settings › General."
            }
            Item {
                Layout.fillWidth: true
            }
            Kivo4Button {
                objectName: "notNowButton"
                text: "Not now"
                onClicked: root.model.pressNotNow()
            }
            Kivo4Button {
                objectName: "goLiveButton"
                kind: "primary"
                glyph: "live"
                text: "Go live"
                enabled: root.model.canGoLive
                onClicked: root.model.pressGoLive()
            }
        }
    }

    component StepRow: Item {
        id: row
        property int number
        property string title
        property string detail
        property string step
        property string buttonTitle
        readonly property bool offersButton: buttonTitle !== "" && (step === "todo" || step === "failed")
        signal pressed

        Layout.fillWidth: true
        implicitHeight: line.implicitHeight + 20
        opacity: step === "waiting" ? 0.5 : 1
        Behavior on opacity {
            enabled: root.moves
            Snap {
                objectName: row.objectName + "Spring"
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: root.palette.ink
            opacity: 0.04
        }
        RowLayout {
            id: line
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10

            Item {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Rectangle {
                    anchors.fill: parent
                    radius: 11
                    color: row.step === "done" ? root.palette.green : root.palette.ink
                    opacity: row.step === "done" ? 0.2 : 0.08
                }
                Kivo4Icon {
                    visible: row.step === "done"
                    anchors.centerIn: parent
                    glyph: "check"
                    size: 11
                    color: root.palette.green
                }
                Kivo4Text {
                    visible: row.step !== "done"
                    anchors.centerIn: parent
                    role: root.roles.pill
                    text: row.number
                }
            }
            ColumnLayout {
                spacing: 1
                Kivo4Text {
                    role: root.roles.settingsGroup
                    text: row.title
                }
                Kivo4Text {
                    role: root.roles.lookRowDetail
                    color: root.palette.ink2
                    text: row.detail
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Kivo4Button {
                objectName: row.objectName + "Button"
                visible: row.offersButton
                kind: "primary"
                size: "small"
                text: row.buttonTitle
                onClicked: row.pressed()
            }
        }
    }
}
