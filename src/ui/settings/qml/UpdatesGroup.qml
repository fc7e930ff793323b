import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The Updates group: install by itself, the version with the checker's status and
// "Check now", and the install-count switch.
SettingsGroup {
    id: root

    required property QtObject general

    heading: "Updates"

    SettingsToggle {
        objectName: "installsUpdates"
        title: "Install updates by itself"
        detail: "Checks once a day. Every update is free."
        isOn: root.general.installsUpdates
        onFlip: value => root.general.setInstallsUpdates(value)
    }
    SettingsSeparator {}
    SettingsRow {
        title: root.general.versionTitle
        detail: root.general.versionDetail
        ProtoButton {
            objectName: "checkNow"
            kind: "plain"
            size: "small"
            text: "Check now"
            onClicked: root.general.checkForUpdates()
        }
    }
    SettingsSeparator {}
    SettingsToggle {
        objectName: "shareInstallCount"
        title: root.general.shareTitle
        detail: root.general.shareExplanation
        isOn: root.general.shareInstallCount
        onFlip: value => root.general.setShareInstallCount(value)
    }
}
