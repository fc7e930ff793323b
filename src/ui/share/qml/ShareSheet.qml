import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Kivo.Design
import Kivo.Share

// The share sheet: the kivo's poster and facts, then the choices or the export's
// progress, a note, and the footer. Everything comes from `model` (the sheet as its
// view needs it); the sheet keeps no state of its own.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text

    implicitWidth: 580
    implicitHeight: column.implicitHeight + 18 + 16
    focus: true

    Keys.onEscapePressed: root.model.cancelKey()
    Keys.onReturnPressed: root.model.defaultKey()
    Keys.onEnterPressed: root.model.defaultKey()

    Rectangle {
        anchors.fill: parent
        radius: 22
        color: root.palette.sheet
        border.width: 0.5
        border.color: Kivo4Style.windowEdgeColor
    }

    ColumnLayout {
        id: column

        x: 20
        y: 18
        width: root.width - 40
        spacing: 0

        // Header: the poster well and the kivo's facts.
        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Item {
                objectName: "posterWell"
                Layout.preferredWidth: 128
                Layout.preferredHeight: 72
                Rectangle {
                    id: well
                    anchors.fill: parent
                    radius: 8
                    color: root.palette.thumbnailGround
                    clip: true
                    SharePoster {
                        anchors.fill: parent
                        image: root.model.poster
                        corner: 8
                        visible: root.model.hasPoster
                    }
                    // The kit's nearest glyph to a strip of film.
                    Kivo4Icon {
                        anchors.centerIn: parent
                        visible: !root.model.hasPoster
                        glyph: "video"
                        size: 22
                        stroke: 1.6
                        color: root.palette.ink3
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: 0.5
                    border.color: Qt.rgba(root.palette.thumbnailHairline.r, root.palette.thumbnailHairline.g,
                                          root.palette.thumbnailHairline.b,
                                          Math.min(1, root.palette.thumbnailHairline.a * 1.2))
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Kivo4Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: root.model.title
                    role: root.roles.shareTitle
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Kivo4Text {
                    objectName: "headline"
                    Layout.fillWidth: true
                    text: root.model.headline
                    role: root.roles.shareSubtitle
                    color: root.palette.ink2
                    wrapMode: Text.Wrap
                    visible: text !== ""
                }
            }
        }
        Hairline {
            Layout.topMargin: 14
            Layout.bottomMargin: 8
        }

        // The main area, by phase.
        ColumnLayout {
            id: choices
            objectName: "choices"
            Layout.fillWidth: true
            spacing: 0
            visible: root.model.mainArea === "choices"
            opacity: visible ? 1 : 0
            Behavior on opacity { PhaseSpring {} }

            ChoiceRow {
                label: "Kind"
                Kivo4Segmented {
                    objectName: "kindRow"
                    items: root.model.kinds
                    selected: root.model.kind
                    title: item => item.title
                    isSelected: item => item.value === root.model.kind
                    onChoose: item => root.model.chooseKind(item.value)
                    selectionSpring: root.model.kindSpring
                }
            }
            ChoiceRow {
                label: "Shape"
                dim: root.model.dimmed
                Kivo4Segmented {
                    objectName: "shapeRow"
                    items: root.model.shapes
                    selected: root.model.shape
                    title: item => item.title
                    isSelected: item => item.value === root.model.shape
                    onChoose: item => root.model.chooseShape(item.value)
                }
                Kivo4Text {
                    text: "The preview changes with it"
                    role: root.roles.shareNote
                    color: root.palette.ink3
                    maximumLineCount: 1
                }
            }
            ChoiceRow {
                label: "Quality"
                dim: root.model.dimmed
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: root.model.qualities
                        delegate: QualityTile {
                            required property var modelData
                            tile: modelData
                        }
                    }
                }
            }
            // The estimate line: never dimmed, under the rows' contents.
            RowLayout {
                objectName: "estimateLine"
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.leftMargin: 76
                Layout.bottomMargin: 2
                spacing: 10
                // A new size rolls in from below as the old one rolls up and out.
                Item {
                    id: figure
                    objectName: "estimateFigure"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: shownFigure.implicitWidth
                    implicitHeight: shownFigure.implicitHeight
                    property string shown: root.model.estimate
                    property string before: ""
                    // 0 as a new size starts rolling in, 1 once it stands.
                    property real roll: 1
                    readonly property real rise: shownFigure.implicitHeight * 0.6
                    onShownChanged: {
                        before = shownFigure.text
                        rolling.restart()
                    }
                    NumberAnimation {
                        id: rolling
                        target: figure
                        property: "roll"
                        from: 0
                        to: 1
                        duration: root.model.kindSpring.duration
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: root.model.kindSpring.bezierCurve
                    }
                    Kivo4Text {
                        objectName: "estimateLeaving"
                        y: -figure.rise * figure.roll
                        visible: figure.roll < 1
                        opacity: Math.max(0, 1 - figure.roll)
                        text: figure.before
                        role: root.roles.shareSize
                        maximumLineCount: 1
                    }
                    Kivo4Text {
                        id: shownFigure
                        objectName: "estimate"
                        y: figure.rise * (1 - figure.roll)
                        opacity: Math.min(1, Math.max(0, figure.roll))
                        text: figure.shown
                        role: root.roles.shareSize
                        maximumLineCount: 1
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    spacing: 2
                    Kivo4Text {
                        objectName: "detail"
                        Layout.fillWidth: true
                        text: root.model.detail
                        role: root.roles.shareDetail
                        color: root.palette.ink2
                        wrapMode: Text.Wrap
                    }
                    Kivo4Text {
                        objectName: "enlargementNote"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: root.model.enlargementNote
                        role: root.roles.shareDetail
                        color: root.palette.orange
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            id: progress
            objectName: "progress"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 0
            visible: root.model.mainArea === "progress"
            opacity: visible ? 1 : 0
            Behavior on opacity { PhaseSpring {} }

            Repeater {
                model: root.model.stages
                delegate: StageRow {
                    required property var modelData
                    stage: modelData
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.bottomMargin: 9
                Layout.preferredHeight: 5
                Rectangle {
                    id: track
                    anchors.fill: parent
                    radius: 2.5
                    color: root.palette.progressTrack
                }
                Rectangle {
                    objectName: "progressFill"
                    height: parent.height
                    width: Math.max(0, Math.min(1, root.model.fraction)) * track.width
                    radius: 2.5
                    color: root.model.phase === "done" ? root.palette.green : root.palette.blue
                    Behavior on width {
                        NumberAnimation { duration: 120; easing.type: Easing.Linear }
                    }
                }
            }
            // The footline, by phase.
            RowLayout {
                objectName: "footline"
                Layout.fillWidth: true
                spacing: 6
                Kivo4Icon {
                    visible: root.model.phase === "done"
                    glyph: "check"
                    size: 10
                    stroke: 3
                    color: root.palette.green
                }
                Kivo4Text {
                    visible: root.model.phase === "done"
                    objectName: "resultWord"
                    text: root.model.resultWord
                    role: Object.assign({}, root.roles.shareDetail, { "weight": Font.Bold })
                    color: "white"
                }
                Kivo4Text {
                    visible: root.model.phase === "done"
                    text: root.model.resultBytes
                    role: root.roles.shareDetail
                    color: root.palette.ink2
                }
                Kivo4Text {
                    visible: root.model.phase === "done"
                    text: root.model.resultEstimate
                    role: root.roles.shareDetail
                    color: root.palette.ink3
                }
                Kivo4Icon {
                    visible: root.model.phase === "failed"
                    Layout.alignment: Qt.AlignTop
                    glyph: "warn"
                    size: 12
                    stroke: 2
                    color: root.palette.orange
                }
                Kivo4Text {
                    objectName: "footlineText"
                    visible: root.model.phase !== "done"
                    Layout.fillWidth: true
                    text: root.model.phase === "failed" ? root.model.failure : root.model.footline
                    role: root.roles.shareDetail
                    color: root.palette.ink2
                    wrapMode: root.model.phase === "failed" ? Text.Wrap : Text.NoWrap
                    maximumLineCount: root.model.phase === "failed" ? 100 : 1
                }
                Item {
                    Layout.fillWidth: root.model.phase === "done"
                }
            }
        }

        // The failure callout: a failure before any stage was shown. It comes in from 4
        // points below as it fades in, and leaves the same way.
        Rectangle {
            id: callout
            objectName: "failureCallout"
            Layout.fillWidth: true
            Layout.topMargin: 12
            readonly property bool shown: root.model.mainArea === "failureCallout"
            // 0 gone, 1 fully there.
            property real presence: shown ? 1 : 0
            Behavior on presence { PhaseSpring {} }
            visible: shown || presence > 0
            // A leaving callout keeps its words.
            property string sentence: ""
            Binding on sentence {
                when: callout.shown
                value: root.model.failure
                restoreMode: Binding.RestoreNone
            }
            implicitHeight: calloutRow.implicitHeight + 24
            radius: 13
            color: Qt.rgba(root.palette.qualityTileOn.r, root.palette.qualityTileOn.g, root.palette.qualityTileOn.b,
                           root.palette.qualityTileOn.a * 0.6)
            opacity: Math.min(1, Math.max(0, presence))
            transform: Translate { y: 4 * (1 - callout.presence) }

            RowLayout {
                id: calloutRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10
                Item {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 18
                    Kivo4Icon {
                        anchors.centerIn: parent
                        glyph: "warn"
                        size: 16
                        stroke: 1.8
                        color: root.palette.blue
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Kivo4Text {
                        text: "Not shared"
                        role: root.roles.permissionTitle
                    }
                    Kivo4Text {
                        objectName: "calloutText"
                        Layout.fillWidth: true
                        text: callout.sentence
                        role: root.roles.shareDetail
                        color: root.palette.ink2
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        // The note line.
        Kivo4Text {
            objectName: "note"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: text !== ""
            text: root.model.note
            role: root.roles.shareNote
            color: root.palette.ink2
            wrapMode: Text.Wrap
        }

        // The footer.
        Hairline {
            Layout.topMargin: 12
            Layout.bottomMargin: 14
        }
        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: 8

            // "Saves to": the folder, and the button that picks another.
            RowLayout {
                objectName: "savesTo"
                visible: root.model.phase === "choosing" || root.model.phase === "exporting"
                spacing: 6
                Kivo4Icon {
                    glyph: "folder"
                    size: 13
                    stroke: 1.8
                    color: root.palette.ink2
                }
                Kivo4Text {
                    text: "Saves to"
                    role: root.roles.shareDetail
                    color: root.palette.ink2
                    maximumLineCount: 1
                }
                Kivo4PopUpButton {
                    id: folderButton
                    objectName: "folderButton"
                    text: root.model.folderPlace
                    enabled: root.model.phase !== "exporting"
                    onClicked: root.model.pickFolder()
                    ToolTip.text: root.model.folderHelp
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                }
            }
            // The saved file: cut at the buttons, its whole path on hover.
            RowLayout {
                objectName: "savedFile"
                visible: root.model.phase === "done"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                clip: true
                spacing: 6
                Kivo4Icon {
                    glyph: "folder"
                    size: 13
                    stroke: 1.8
                    color: root.palette.ink2
                }
                Kivo4Text {
                    objectName: "savedLine"
                    Layout.fillWidth: true
                    text: root.model.savedLine
                    role: root.roles.shareDetail
                    color: root.palette.ink2
                    maximumLineCount: 1
                    clip: true
                    HoverHandler {
                        id: savedHover
                    }
                    ToolTip.text: root.model.savedHelp
                    ToolTip.visible: savedHover.hovered
                    ToolTip.delay: 600
                }
            }
            Item {
                visible: root.model.phase !== "done"
                Layout.fillWidth: true
            }
            Repeater {
                model: root.model.footer
                delegate: Kivo4Button {
                    id: footerButton
                    required property var modelData
                    objectName: "footer-" + modelData.action
                    text: modelData.title
                    glyph: modelData.glyph
                    kind: modelData.primary ? "primary" : "plain"
                    onClicked: root.model.act(modelData.action)
                    ToolTip.text: modelData.help
                    ToolTip.visible: modelData.help !== "" && hovered
                    ToolTip.delay: 600
                }
            }
        }
    }

    component PhaseSpring: NumberAnimation {
        duration: root.model.phaseSpring.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.model.phaseSpring.bezierCurve
    }

    component Hairline: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 0.5
        color: root.palette.filmHairline
    }

    // A labelled choice row; dimmed rows take no clicks.
    component ChoiceRow: RowLayout {
        id: choiceRow
        property string label
        property bool dim: false
        default property alias content: holder.data

        Layout.fillWidth: true
        Layout.minimumHeight: 44
        spacing: 12
        opacity: dim ? 0.32 : 1
        enabled: !dim
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
        }
        Kivo4Text {
            Layout.preferredWidth: 64
            text: choiceRow.label
            role: root.roles.shareRowLabel
            color: root.palette.ink2
            maximumLineCount: 1
        }
        RowLayout {
            id: holder
            Layout.fillWidth: true
            spacing: 12
        }
    }

    component QualityTile: Item {
        id: tileItem
        property var tile
        readonly property bool selected: tile.selected

        objectName: "quality-" + tile.value
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 54

        Kivo4PartsPressStyle {
            id: press
            anchors.fill: parent
            implicitWidth: 0
            implicitHeight: 0
            pressScale: 0.96
            onClicked: root.model.chooseQuality(tileItem.tile.value)

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: tileItem.selected ? root.palette.qualityTileOn : root.palette.qualityTile
                border.width: tileItem.selected ? 2 : 1
                border.color: tileItem.selected ? root.palette.blue : root.palette.qualityTileStroke
            }
            Column {
                anchors.centerIn: parent
                spacing: 5
                Kivo4Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: tileItem.tile.name
                    role: root.roles.qualityName
                    color: "white"
                }
                Kivo4Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: tileItem.tile.size
                    role: root.roles.qualitySize
                    color: tileItem.selected ? root.palette.qualityTileOnText : root.palette.ink2
                }
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: tile.accessibleName
        Accessible.selected: selected
    }

    component StageRow: RowLayout {
        id: stageRow
        property var stage

        objectName: "stage-" + stage.id
        Layout.fillWidth: true
        Layout.preferredHeight: 30
        spacing: 10

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Rectangle {
                anchors.fill: parent
                radius: 9
                visible: stageRow.stage.disc !== "spinner"
                color: stageRow.stage.disc === "green" ? root.palette.green
                     : stageRow.stage.disc === "orange" ? root.palette.orange : "transparent"
                border.width: stageRow.stage.disc === "ring" ? 1.5 : 0
                border.color: Qt.rgba(1, 1, 1, 0.2)
            }
            Kivo4Icon {
                anchors.centerIn: parent
                visible: stageRow.stage.glyph !== ""
                glyph: stageRow.stage.glyph
                size: stageRow.stage.disc === "orange" ? 10 : 11
                stroke: 3.2
                color: "white"
            }
            // The skipped mark: a short bar on the ring.
            Rectangle {
                anchors.centerIn: parent
                visible: stageRow.stage.minus
                width: 7
                height: 1.8
                radius: 0.9
                color: root.palette.ink3
            }
            Kivo4Spinner {
                anchors.centerIn: parent
                visible: stageRow.stage.disc === "spinner"
                size: 13
            }
        }
        Kivo4Text {
            text: stageRow.stage.title
            role: root.roles.shareStage
            color: stageRow.stage.brightTitle ? "white" : root.palette.ink3
            maximumLineCount: 1
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Kivo4Text {
            text: stageRow.stage.detail
            role: root.roles.shareDetail
            color: root.palette.ink2
            maximumLineCount: 1
        }
    }
}
