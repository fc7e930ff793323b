import QtQuick
import Kivo.Design

// X11 has no portable blur of what lies behind a window: the dark heads-up material is
// a translucent fill of the version-4 window colour, always drawn as active.
Rectangle {
    readonly property real tintOpacity: 0.86

    color: Qt.rgba(Kivo4Style.palette.window.r, Kivo4Style.palette.window.g, Kivo4Style.palette.window.b, tintOpacity)
}
