import QtQuick
import Kivo.Design
import Qt5Compat.GraphicalEffects

// A surface of the suite design: its ground (a flat colour, or for a vibrant role a
// translucent fill with the palette's tint over it), its rounded clip and its border.
Item {
    id: root

    property KivoDesignBridge design
    property string role: "content"
    default property alias content: inner.data

    // Reading the palette ties the look to the bridge's changes.
    readonly property var look: design ? (design.palette, design.surface(role)) : ({ "radius": 0, "ground": "transparent" })
    readonly property real materialOpacity: 0.86

    Rectangle {
        anchors.fill: parent
        radius: root.look.radius
        color: root.look.material ? Qt.rgba(root.look.ground.r, root.look.ground.g, root.look.ground.b, root.materialOpacity)
                                  : root.look.ground
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: root.look.tint !== undefined
            color: root.look.tint !== undefined ? root.look.tint : "transparent"
            opacity: root.look.tintOpacity || 0
        }
    }
    Item {
        id: inner
        anchors.fill: parent
        layer.enabled: root.look.radius > 0
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: inner.width
                height: inner.height
                radius: root.look.radius
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.look.radius
        color: "transparent"
        visible: root.look.border !== undefined
        border.width: 1
        border.color: root.look.border !== undefined ? root.look.border : "transparent"
    }
}
