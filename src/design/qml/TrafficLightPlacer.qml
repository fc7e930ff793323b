import QtQuick
import Kivo.Design

// Kivo's windows wear the window manager's decorations, whose buttons no client can
// move: placing them does nothing, so views can keep the placer without a branch.
Item {
    property point origin

    width: 0
    height: 0
}
