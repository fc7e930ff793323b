import QtQuick
import Kivo.Design
import Qt5Compat.GraphicalEffects

// The white ring 1 point outside the selected clip's film, with a grip 5 points inside
// each end. Placed by the film over the clip's span.
Item {
    objectName: "clipRing"
    height: 60
    Rectangle {
        id: ring
        x: -1
        y: -1
        width: parent.width + 2
        height: 62
        radius: 7
        color: "transparent"
        border.color: "white"
        border.width: 2
        layer.enabled: true
        layer.effect: DropShadow {
            transparentBorder: true
            verticalOffset: Kivo4Style.shadows.pillSelected.y
            radius: Kivo4Style.shadows.pillSelected.radius
            samples: 1 + 2 * Math.ceil(radius)
            color: Kivo4Style.shadows.pillSelected.color
        }
    }
    Rectangle { x: 5; anchors.verticalCenter: parent.verticalCenter; width: 3; height: 22; radius: 1.5; color: "white" }
    Rectangle { x: parent.width - 8; anchors.verticalCenter: parent.verticalCenter; width: 3; height: 22; radius: 1.5; color: "white" }
}
