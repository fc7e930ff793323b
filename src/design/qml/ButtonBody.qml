import QtQuick
import Kivo.Design

// What the kit's buttons share: a rounded fill that follows the pointer, a label with an
// optional glyph, the press scale and the disabled opacity.
Item {
    id: root

    property string text
    property string glyph
    property var role: Kivo4Style.text.button
    property real corner: implicitHeight / 2
    property real padding: 14
    property color fill: Kivo4Style.palette.button
    property color hoverFill: Kivo4Style.palette.buttonHover
    property bool outlined: false
    property real pressScale: 0.95
    property bool protoPress: false
    readonly property bool hovered: area.containsMouse
    readonly property bool down: area.pressed && enabled
    signal clicked

    implicitWidth: label.implicitWidth + 2 * padding
    implicitHeight: 30
    opacity: enabled ? 1 : 0.35
    scale: down ? pressScale : 1

    Behavior on scale {
        NumberAnimation {
            duration: root.down && root.protoPress ? PrototypeSpring.pressIn.duration : PrototypeSpring.press.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: root.down && root.protoPress ? PrototypeSpring.pressIn.bezierCurve
                                                              : PrototypeSpring.press.bezierCurve
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.corner
        color: root.hovered ? root.hoverFill : root.fill
        border.width: root.outlined ? 1 : 0
        border.color: Kivo4Style.palette.ghostStroke
        Behavior on color {
            ColorAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
    }
    Kivo4GapLabel {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 2 * root.padding)
        text: root.text
        glyph: root.glyph
        role: root.role
        gap: 6
        color: "white"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        // A proto button is hit only inside its rounded fill: its bare corners pass the
        // pointer on to what lies beneath.
        containmentMask: root.protoPress ? rounded : null
        onClicked: root.clicked()
    }
    QtObject {
        id: rounded
        function contains(point: point): bool {
            const r = Math.min(root.corner, root.width / 2, root.height / 2);
            const dx = Math.max(r - point.x, point.x - (root.width - r), 0);
            const dy = Math.max(r - point.y, point.y - (root.height - r), 0);
            return point.x >= 0 && point.y >= 0 && point.x <= root.width && point.y <= root.height
                && dx * dx + dy * dy <= r * r;
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
}
