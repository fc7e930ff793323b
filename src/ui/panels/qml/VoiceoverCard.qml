import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Kivo.Design
import Kivo.Panels

// The voiceover card over the editor's preview: an orange microphone tile, the state's
// headline and detail, and the buttons that move it on. The editor gives its width and
// shows it while the model is not idle; everything else comes from `model`.
Item {
    id: root

    required property QtObject model

    readonly property var palette: Kivo4Style.palette
    readonly property bool recording: model.recording

    implicitWidth: 460
    implicitHeight: row.implicitHeight + 20

    Kivo4ShadowRect {
        anchors.fill: parent
        radius: 16
        color: root.palette.voiceoverHUD
        shadow: ({ "color": Qt.rgba(0, 0, 0, 0.45), "y": 16, "radius": 20 })
    }
    // The border lies outside the fill: its shape grows by half its line width.
    Rectangle {
        objectName: "cardBorder"
        readonly property real line: root.recording ? 1.5 : 0.5
        anchors.fill: parent
        anchors.margins: -line / 2
        radius: 16 + line / 2
        color: "transparent"
        border.width: line
        border.color: root.recording ? Qt.rgba(root.palette.red.r, root.palette.red.g, root.palette.red.b, 0.8)
                                     : root.palette.popoverHairline
    }

    RowLayout {
        id: row
        x: 12
        y: 10
        width: root.width - 22
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 16
            color: root.palette.orange
            Kivo4Icon {
                anchors.centerIn: parent
                glyph: "mic"
                size: 16
                stroke: 2
                color: root.palette.onOrange
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 7
                RecordDot {
                    objectName: "recordingDot"
                    visible: root.recording
                    ringless: true
                    pulsing: true
                }
                Kivo4Text {
                    objectName: "headline"
                    text: root.model.headline
                    role: Kivo4Style.text.voiceoverTitle
                    color: "white"
                    maximumLineCount: 1
                }
            }
            Kivo4Text {
                objectName: "detail"
                Layout.fillWidth: true
                visible: text !== ""
                text: root.model.detail
                role: Kivo4Style.text.voiceoverDetail
                color: root.palette.ink2
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: root.model.buttons
            delegate: SmallButton {
                id: button
                required property var modelData
                objectName: "button-" + modelData.action
                kind: modelData.kind
                text: modelData.title
                enabled: modelData.enabled
                onClicked: root.model.act(modelData.action)
                ToolTip.text: modelData.tooltip
                ToolTip.visible: modelData.tooltip !== "" && hovered
                ToolTip.delay: 600

                RecordDot {
                    visible: button.modelData.label === "dot"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Kivo4Icon {
                    visible: button.modelData.label === "stop"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    glyph: "stopSq"
                    size: 12
                    stroke: 1.8
                    color: "white"
                }
            }
        }
    }
}
