import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The Captions group: the Whisper model's download, its progress and its switch.
SettingsGroup {
    id: root

    required property QtObject captions
    readonly property bool unavailable: captions.unavailable !== ""

    objectName: "settings.captions"
    heading: "Captions"
    footer: captions.footer
    Component.onCompleted: captions.appeared()

    SettingsRow {
        visible: root.unavailable || !root.captions.ready
        title: "Better captions"
        detail: root.captions.detail
        SettingsValue {
            visible: root.unavailable
            text: "Not available"
        }
        ProtoButton {
            objectName: "captionsPlain"
            visible: !root.unavailable && root.captions.plainLabel !== ""
            kind: "plain"
            size: "small"
            text: root.captions.plainLabel
            onClicked: root.captions.pressPlain()
        }
        ProtoButton {
            objectName: "captionsPrimary"
            visible: !root.unavailable && root.captions.primaryLabel !== ""
            kind: "primary"
            size: "small"
            text: root.captions.primaryLabel
            onClicked: root.captions.pressPrimary()
        }
    }
    ColumnLayout {
        objectName: "settings.captions.progress"
        visible: !root.unavailable && root.captions.showsProgress
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.bottomMargin: 12
        spacing: 7

        Item {
            Layout.fillWidth: true
            implicitHeight: 4
            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Kivo4Style.palette.progressTrack
            }
            Rectangle {
                id: bar
                height: parent.height
                radius: 2
                color: Kivo4Style.palette.blue
                width: root.captions.indeterminate ? parent.width * 0.3
                                                   : parent.width * Math.min(1, root.captions.progressValue / root.captions.progressTotal)
                x: 0
                SequentialAnimation on x {
                    running: root.captions.indeterminate && bar.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 0; to: bar.parent.width * 0.7; duration: 900 }
                    NumberAnimation { from: bar.parent.width * 0.7; to: 0; duration: 900 }
                }
            }
        }
        Repeater {
            model: root.captions.stageTitles
            RowLayout {
                required property int index
                required property string modelData
                readonly property string state: root.captions.stageStates[index] || "pending"
                spacing: 7
                objectName: "stage." + index + "." + state
                Item {
                    implicitWidth: 14
                    implicitHeight: 14
                    Rectangle {
                        visible: parent.parent.state !== "active"
                        anchors.fill: parent
                        radius: 7
                        color: parent.parent.state === "done" ? Kivo4Style.palette.green
                             : parent.parent.state === "failed" ? Kivo4Style.palette.red : "transparent"
                        border.width: parent.parent.state === "pending" ? 1.2 : 0
                        border.color: Kivo4Style.palette.ink3
                        Kivo4Icon {
                            visible: parent.parent.parent.state !== "pending"
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            size: 10
                            stroke: 2
                            glyph: parent.parent.parent.state === "done" ? "check" : "x"
                            color: Kivo4Style.palette.ink
                        }
                    }
                    // The spinner turns from the moment it is made: made only while active.
                    Loader {
                        active: parent.parent.state === "active"
                        anchors.centerIn: parent
                        sourceComponent: Kivo4Spinner { size: 12 }
                    }
                }
                Kivo4Text {
                    role: parent.state === "active" ? Kivo4Style.text.settingsGroup : Kivo4Style.text.settingsStage
                    color: parent.state === "pending" ? Kivo4Style.palette.ink3 : Kivo4Style.palette.ink
                    text: modelData
                }
            }
        }
    }
    SettingsToggle {
        objectName: "betterCaptions"
        visible: !root.unavailable && root.captions.ready
        title: "Use Better captions"
        detail: "Made by Whisper on this computer, in about 100 languages. Off uses the system recognizer."
        isOn: root.captions.enabled
        onFlip: value => root.captions.setEnabled(value)
    }
    SettingsSeparator { visible: !root.unavailable && root.captions.ready }
    SettingsRow {
        visible: !root.unavailable && root.captions.ready
        title: "Delete the model"
        detail: root.captions.freesDetail
        ProtoButton {
            objectName: "captionsDelete"
            kind: "plain"
            size: "small"
            text: "Delete"
            onClicked: root.captions.deleteModel()
        }
    }
}
