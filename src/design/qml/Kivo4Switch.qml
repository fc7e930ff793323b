import QtQuick
import Kivo.Design

// The version-4 switch. `setTo` is called with the opposite of `isOn` on every press; the
// switch shows a new state only when its owner passes the new value back in.
SwitchBody {
    id: root

    property string title
    signal setTo(bool value)

    onFill: Kivo4Style.palette.blue
    knobFill: "white"
    onFlipped: setTo(!isOn)

    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: isOn
}
