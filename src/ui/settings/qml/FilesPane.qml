import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The Files tab: where the kivos are, how much they hold, moving them, keeping originals.
ColumnLayout {
    id: root

    required property QtObject model

    spacing: 0

    SettingsGroup {
        footer: root.model.moveNote
        SettingsRow {
            objectName: "folderRow"
            title: "Kivos folder"
            detail: root.model.folderLine
            Row {
                spacing: 6
                Kivo4Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 13
                    height: 13
                    size: 13
                    stroke: 1.9
                    glyph: "folder"
                    color: Kivo4Style.palette.ink
                }
                Kivo4Text {
                    anchors.verticalCenter: parent.verticalCenter
                    role: Kivo4Style.text.body
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, 220)
                    text: root.model.folderCrumb
                }
            }
        }
        SettingsSeparator {}
        SettingsRow {
            title: "Show in the Files app"
            ProtoButton {
                objectName: "showFolder"
                kind: "plain"
                size: "small"
                text: "Show"
                onClicked: root.model.showFolder()
            }
        }
        SettingsSeparator {}
        SettingsRow {
            title: "Move it somewhere else"
            ProtoButton {
                objectName: "changeFolder"
                kind: "plain"
                size: "small"
                enabled: !root.model.moving
                opacity: enabled ? 1 : 0.5
                text: root.model.moving ? "Moving…" : "Change…"
                onClicked: root.model.changeFolder()
            }
        }
    }
    SettingsGroup {
        footer: "Kivos are plain .mov files, each with a small sidecar holding its edits. Delete one in a file manager and it is gone."
        SettingsToggle {
            objectName: "keepOriginal"
            title: "Keep the original recording"
            detail: "So any edit can be undone, forever. Uses more space."
            isOn: root.model.keepOriginal
            onFlip: value => root.model.keepOriginal = value
        }
    }
}
