import QtQuick
import Kivo.Design

// The proto kit's switch, drawn by the version-4 switch: a press calls `action`; the
// owner flips its own state and passes the new `isOn` back in.
Kivo4Switch {
    property string label
    signal action

    title: label
    onSetTo: action()
}
