import QtQuick
import Kivo.Design

// A row whose control is the kit's switch; a click asks `set` for the opposite value and
// the switch shows what the caller's state says afterwards.
SettingsRow {
    id: root

    property bool isOn
    signal flip(bool value)

    ProtoSwitch {
        objectName: root.objectName + ".switch"
        isOn: root.isOn
        label: root.title
        onAction: root.flip(!root.isOn)
    }
}
