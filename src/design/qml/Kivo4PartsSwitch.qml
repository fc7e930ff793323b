import QtQuick
import Kivo.Design

// The version-4 controls' small switch: read as "On" or "Off"; `setTo` asks for the opposite state.
SwitchBody {
    property string label
    signal setTo(bool value)

    onFill: Kivo4Style.palette.switchOn
    knobFill: Kivo4Style.palette.switchKnob
    easeInOutTrack: true
    onFlipped: setTo(!isOn)

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.description: isOn ? "On" : "Off"
}
