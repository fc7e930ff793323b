import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kivo.Design

// The first run: a hello step, then one row per permission. Everything it shows comes
// from `model`; it keeps no state of its own.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text
    readonly property var spring: PrototypeSpring.sheet
    // A row's colours and trailing control follow its state with the system's ease-in-out.
    readonly property int rowChange: 200
    readonly property var easeInOut: [0.42, 0, 0.58, 1, 1, 1]

    implicitWidth: 560
    implicitHeight: 560
    focus: true

    // One press, one action: a held Return repeats its press, and a repeat would carry
    // on past Continue into recording, or from a finished first run into the record
    // panel that opens in its place.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) root.defaultAction() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) root.defaultAction() }

    function defaultAction() {
        if (model.step === 0)
            model.step = 1
        else if (model.screen === "on")
            model.finish()
    }

    ProtoWindowBackground {
        anchors.fill: parent
        ground: root.palette.smallWindow
    }
    TrafficLightPlacer {
        origin: Qt.point(20, 19)
    }

    Item {
        id: content

        anchors.fill: parent
        anchors.topMargin: 42
        anchors.leftMargin: 40
        anchors.bottomMargin: 26
        anchors.rightMargin: 40

        Step {
            objectName: "helloStep"
            shown: root.model.step === 0
            ColumnLayout {
                id: hello
                width: content.width
                spacing: 0

                Kivo4IconArt {
                    id: art
                    Layout.alignment: Qt.AlignHCenter
                    size: 88
                    layer.enabled: true
                    layer.effect: DropShadow {
                        transparentBorder: true
                        horizontalOffset: 0
                        verticalOffset: 10
                        radius: 10
                        samples: 21
                        color: Qt.rgba(0, 0, 0, 0.45)
                    }
                }
                Line {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                    Layout.bottomMargin: 6
                    text: "Kivo"
                    role: root.roles.firstRunTitle
                }
                Line {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 22
                    text: "Record your screen. It comes out already edited."
                    role: root.roles.firstRunLede
                    color: root.palette.ink2
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 24
                    spacing: 13
                    Job {
                        glyph: "rec"
                        tint: root.palette.jobRecord
                        title: "Record"
                        detail: "The screen, a window, an area, or your capture device."
                    }
                    Job {
                        glyph: "wand"
                        tint: root.palette.jobEdited
                        title: "Already edited"
                        detail: "Zooms where you click, a gliding cursor, dead air sped up."
                    }
                    Job {
                        glyph: "hand"
                        tint: root.palette.jobFix
                        title: "Fix anything by dragging"
                        detail: "One kivo, one strip. Drag a zoom, trim an end."
                    }
                    Job {
                        glyph: "share"
                        stroke: 2
                        tint: root.palette.jobShare
                        title: "Share"
                        detail: "Every size shown before you save. No watermark, ever."
                    }
                }
                ProtoButton {
                    objectName: "continueButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Continue"
                    kind: "primary"
                    size: "big"
                    pressScale: 0.96
                    onClicked: root.model.step = 1
                }
                FinePrint {
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }

        Step {
            objectName: "permissionsStep"
            shown: root.model.step !== 0
            ColumnLayout {
                width: content.width
                spacing: 0

                Line {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 2
                    Layout.bottomMargin: 6
                    text: "Let Kivo see your screen"
                    role: root.roles.firstRunHeading
                }
                Line {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 16
                    text: "Kivo checks each one. Only the screen is needed."
                    role: root.roles.firstRunLedeSmall
                    color: root.palette.ink2
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    spacing: 8
                    PermissionRowView {
                        kind: "screen"
                        row: root.model.screen
                        glyph: "display"
                        tint: root.palette.permScreen
                        title: "Screen Recording"
                        detail: "Needed to record anything."
                    }
                    PermissionRowView {
                        kind: "mic"
                        row: root.model.mic
                        glyph: "mic"
                        tint: root.palette.permMic
                        title: "Microphone"
                        detail: "So your voice is in the kivo, on its own track."
                    }
                    PermissionRowView {
                        kind: "camera"
                        row: root.model.camera
                        glyph: "video"
                        tint: root.palette.permCamera
                        title: "Camera"
                        detail: "Only for the camera bubble. Off until you turn it on."
                    }
                }
                // Fades in on the step's spring as the step makes room for it.
                Paragraph {
                    objectName: "relaunchFailed"
                    opacity: root.model.relaunchFailed ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: root.spring.duration
                            easing.type: Easing.BezierSpline
                            easing.bezierCurve: root.spring.bezierCurve
                        }
                    }
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    text: "Kivo could not reopen itself. Quit Kivo (Ctrl+Q) and open it again; the setting applies to the new copy."
                    role: root.roles.permissionFix
                    color: root.palette.firstRunFix
                }
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: record.implicitWidth
                    implicitHeight: record.implicitHeight
                    // A disabled button still explains itself on hover.
                    HoverHandler {
                        id: recordHover
                    }
                    ToolTip.text: root.model.recordFootnote
                    ToolTip.visible: recordHover.hovered && root.model.recordFootnote !== ""

                    ProtoButton {
                        id: record
                        objectName: "recordButton"
                        anchors.fill: parent
                        kind: "primary"
                        size: "big"
                        pressScale: 0.96
                        enabled: root.model.screen === "on"
                        implicitWidth: recordLabel.implicitWidth + 2 * padding
                        onClicked: root.model.finish()
                        Accessible.name: "Record your first kivo"
                        Accessible.description: root.model.recordFootnote

                        Row {
                            id: recordLabel
                            anchors.centerIn: parent
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                radius: 5
                                color: root.palette.red
                                border.width: 2
                                border.color: Qt.rgba(1, 1, 1, 0.95)
                            }
                            Kivo4Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Record your first kivo"
                                role: record.role
                                color: "white"
                            }
                        }
                    }
                }
                FinePrint {
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    // One step: fades in while moving up the last 6 px, with the sheet spring.
    component Step: Item {
        id: step
        property bool shown
        default property alias body: holder.data

        width: content.width
        height: holder.childrenRect.height
        y: (content.height - height) / 2 + (shown ? 0 : 6)
        opacity: shown ? 1 : 0
        visible: opacity > 0
        enabled: shown

        Behavior on opacity {
            NumberAnimation {
                duration: root.spring.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.spring.bezierCurve
            }
        }
        Behavior on y {
            NumberAnimation {
                duration: root.spring.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.spring.bezierCurve
            }
        }
        Item {
            id: holder
            width: parent.width
        }
    }

    // One line in a text role, at its natural width.
    component Line: Kivo4Text {
        maximumLineCount: 1
        height: role.lineHeight
        Layout.preferredHeight: role.lineHeight
        verticalAlignment: Text.AlignVCenter
    }

    // A wrapping paragraph with the role's exact line height.
    component Paragraph: ProtoParagraph {
    }

    component Tile: Rectangle {
        property string glyph
        property real glyphSize: 14
        property real stroke: 1.8

        radius: 8
        Kivo4Icon {
            anchors.centerIn: parent
            glyph: parent.glyph
            size: parent.glyphSize
            stroke: parent.stroke
            color: "white"
        }
    }

    component Job: RowLayout {
        id: job
        property string glyph
        property real stroke: 1.8
        property color tint
        property string title
        property string detail

        Layout.fillWidth: true
        spacing: 13
        Tile {
            implicitWidth: 30
            implicitHeight: 30
            color: job.tint
            glyph: job.glyph
            stroke: job.stroke
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Line {
                text: job.title
                role: root.roles.jobTitle
            }
            Line {
                text: job.detail
                role: root.roles.jobDetail
                color: root.palette.ink2
            }
        }
    }

    component FinePrint: Row {
        topPadding: 14
        spacing: 6
        Kivo4Icon {
            anchors.verticalCenter: fineLine.verticalCenter
            glyph: "lock"
            size: 12
            stroke: 2
            color: root.palette.ink3
        }
        Line {
            id: fineLine
            text: "Kivos are plain .mov files in " + root.model.kivosCrumb + ". Nothing is uploaded."
            role: root.roles.fine
            color: root.palette.ink3
        }
    }

    // The warning line of a row: a small warning glyph beside a paragraph.
    component Warning: RowLayout {
        id: warning
        property alias text: sentence.text
        property alias textFormat: sentence.textFormat
        property string accessibleName

        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 6
        Kivo4Icon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            glyph: "warn"
            size: 12
            stroke: 2
            color: root.palette.firstRunFix
        }
        // The lines snap to whole lines of the font's own height, the role's extra pitch
        // between them, so a fraction of a pixel of rounding adds no gap under the text.
        ProtoLineSnap {
            id: snap
            objectName: "fixLine"
            Layout.fillWidth: true
            line: Math.ceil(fixFont.ascent + fixFont.descent + fixFont.leading)
            spacing: Math.max(0, root.roles.permissionFix.lineHeight - line)
            Paragraph {
                id: sentence
                width: snap.width
                role: root.roles.permissionFix
                color: root.palette.firstRunFix
                Accessible.name: warning.accessibleName !== "" ? warning.accessibleName : text
            }
        }
        FontMetrics {
            id: fixFont
            font: sentence.font
        }
    }

    // One trailing control of a row, at the trailing edge of the slot, shown while it is
    // the control of the row's state.
    component Trailing: Item {
        property bool current
        default property alias body: face.data

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        readonly property Item control: face.children.length > 0 ? face.children[0] : null
        implicitWidth: control ? control.implicitWidth : 0
        implicitHeight: control ? control.implicitHeight : 0
        width: implicitWidth
        height: implicitHeight
        opacity: current ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: root.rowChange; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeInOut }
        }
        Item {
            id: face
            anchors.fill: parent
        }
    }

    // A leaving button keeps its look while it fades, but answers no clicks.
    component TrailingButton: ProtoButton {
        property bool current
        property string permission
        signal chosen

        objectName: current ? "trailing-" + permission : ""
        size: "small"
        pressScale: 0.94
        onClicked: {
            if (current)
                chosen()
        }
    }

    component PermissionRowView: Item {
        id: rowView

        property string kind
        property string row
        property string glyph
        property color tint
        property string title
        property string detail
        readonly property bool warned: row === "off" || row === "removeAndAdd"

        objectName: "row-" + kind
        Layout.fillWidth: true
        implicitHeight: rowLayout.implicitHeight + 24

        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: 13
            color: rowView.row === "on" ? root.palette.firstRunRowOn
                 : rowView.warned ? root.palette.firstRunRowOff : root.palette.firstRunRow
            border.color: rowView.row === "on" ? root.palette.firstRunRowOnHairline
                        : rowView.warned ? root.palette.firstRunRowOffStroke : root.palette.firstRunRowHairline
            border.width: rowView.warned ? 1 : 0.5
            Behavior on color {
                ColorAnimation { duration: root.rowChange; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeInOut }
            }
            Behavior on border.color {
                ColorAnimation { duration: root.rowChange; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeInOut }
            }
            Behavior on border.width {
                NumberAnimation { duration: root.rowChange; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeInOut }
            }
        }

        RowLayout {
            id: rowLayout
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            Tile {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 28
                implicitHeight: 28
                color: rowView.tint
                glyph: rowView.glyph
                glyphSize: 15
                stroke: 1.9
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3
                Row {
                    spacing: 4
                    Line {
                        id: rowTitle
                        text: rowView.title
                        role: root.roles.permissionTitle
                    }
                    Line {
                        visible: rowView.kind !== "screen"
                        anchors.baseline: rowTitle.baseline
                        text: "optional"
                        role: root.roles.permissionOptional
                        color: root.palette.ink3
                    }
                }
                Paragraph {
                    Layout.fillWidth: true
                    text: rowView.detail
                    role: root.roles.permissionDetail
                    color: root.palette.ink2
                }
                Warning {
                    visible: rowView.row === "off"
                    textFormat: Text.StyledText
                    text: root.fixMarkup(rowView.kind)
                    accessibleName: root.model.fixSentence(rowView.kind)
                }
                Paragraph {
                    visible: rowView.row === "reopen"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: "On. Kivo checks the screen as it starts, so it relaunches to use it and comes back to this step."
                    role: root.roles.permissionFix
                    color: root.palette.ink2
                }
                Warning {
                    visible: rowView.row === "removeAndAdd"
                    text: root.model.removeAndAddSentence
                }
                Paragraph {
                    objectName: "missing-" + rowView.kind
                    visible: rowView.row === "missing"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: root.model.missingSentence(rowView.kind)
                    role: root.roles.permissionFix
                    color: root.palette.ink2
                }
            }
            // The control of the row's state; when the state changes the old one fades out
            // as the new one fades in, in the same place.
            Item {
                id: trailingSlot
                readonly property Item current: rowView.row === "ask" ? askControl
                                              : rowView.row === "on" ? onControl
                                              : rowView.row === "reopen" ? reopenControl
                                              : root.model.canOpenSettings(rowView.kind) ? settingsControl : null
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: current ? current.implicitWidth : 0
                implicitHeight: current ? current.implicitHeight : 0

                Trailing {
                    id: askControl
                    objectName: "control-ask"
                    current: trailingSlot.current === askControl
                    TrailingButton {
                        current: askControl.current
                        permission: rowView.kind
                        text: rowView.kind === "screen" ? "Turn on" : "Allow…"
                        kind: rowView.kind === "screen" ? "primary" : "plain"
                        onChosen: root.model.ask(rowView.kind)
                    }
                }
                Trailing {
                    id: reopenControl
                    objectName: "control-reopen"
                    current: trailingSlot.current === reopenControl
                    TrailingButton {
                        current: reopenControl.current
                        permission: rowView.kind
                        text: "Relaunch Kivo"
                        kind: "primary"
                        onChosen: root.model.quitAndReopen()
                    }
                }
                // Open Settings only where it opens something: Linux has no privacy panes.
                Trailing {
                    id: settingsControl
                    objectName: "control-settings"
                    current: trailingSlot.current === settingsControl
                    TrailingButton {
                        current: settingsControl.current
                        permission: rowView.kind
                        text: "Open Settings"
                        kind: "plain"
                        onChosen: root.model.openSettings(rowView.kind)
                    }
                }
                Trailing {
                    id: onControl
                    objectName: "control-on"
                    current: trailingSlot.current === onControl
                    Row {
                        spacing: 5
                        Kivo4Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            glyph: "check"
                            size: 12
                            stroke: 3
                            color: root.palette.green
                        }
                        Line {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "On"
                            role: root.roles.permissionOK
                            color: root.palette.green
                        }
                    }
                }
            }
        }

        Accessible.role: Accessible.Grouping
        Accessible.name: rowView.title
    }


    // The fix line with what to turn on set in the strong colour and weight.
    function fixMarkup(kind) {
        const strong = text => "<font color=\"" + palette.firstRunFixStrong + "\"><b>" + text + "</b></font>"
        const key = kind === "screen" ? "MIT-SHM and Composite" : kind === "mic" ? "Sound settings" : "video"
        return root.model.fixSentence(kind).replace(key, strong(key))
    }
}
