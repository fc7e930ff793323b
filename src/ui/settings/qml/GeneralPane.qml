import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The General tab: login and tray switches, the hot keys, Kivo Camera, Updates.
ColumnLayout {
    id: root

    required property QtObject model
    required property QtObject general

    spacing: 0
    Component.onCompleted: general.refreshCamera()

    SettingsGroup {
        SettingsToggle {
            objectName: "openAtLogin"
            title: "Open Kivo when you log in"
            detail: root.model.loginNote
            isOn: root.model.openAtLogin
            onFlip: value => root.model.setOpenAtLogin(value)
        }
        SettingsSeparator {}
        SettingsToggle {
            objectName: "showInMenuBar"
            title: "Show Kivo in the tray"
            detail: "Where you start a kivo and see it recording"
            isOn: root.model.showInMenuBar
            onFlip: value => root.model.showInMenuBar = value
        }
    }
    SettingsGroup {
        heading: "Keyboard"
        SettingsRow {
            title: "Start and stop a kivo"
            detail: "From any app"
            SettingsKeys { keys: ["Super", "Shift", "2"] }
        }
        SettingsSeparator {}
        SettingsRow {
            title: "Pause and carry on"
            detail: "While recording"
            SettingsKeys { keys: ["Super", "Shift", "P"] }
        }
    }
    SettingsGroup {
        heading: "Kivo Camera"
        SettingsRow {
            title: "Kivo Camera"
            detail: "The camera calls see when you go live"
            SettingsValue { objectName: "cameraValue"; text: root.general.cameraValue }
        }
        SettingsSeparator { visible: root.general.cameraInstalled }
        SettingsRow {
            visible: root.general.cameraInstalled
            title: "Remove Kivo Camera"
            detail: "Calls stop seeing it. Add it again any time."
            ProtoButton {
                objectName: "removeCamera"
                kind: "plain"
                size: "small"
                text: "Remove"
                onClicked: root.general.removeCamera()
            }
        }
    }
    UpdatesGroup {
        general: root.general
    }
}
