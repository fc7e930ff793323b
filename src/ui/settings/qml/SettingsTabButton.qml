import QtQuick
import Kivo.Design

// One tab of the settings bar: glyph over name, a faint wash while hovered, a shrink
// while pressed; the selected one is blue on its own fill.
Pressable {
    id: root

    property string tab
    property string name
    property string glyph
    property bool selected

    width: 78
    height: 52
    pressScale: 0.94
    protoPress: true
    Accessible.role: Accessible.PageTab
    Accessible.name: name
    Accessible.selected: selected
    objectName: "tab." + tab

    // How far the tab has gone to its selected look; a change of tab moves it on the
    // same spring as the panes (0.42 s, damping 0.86), so it may pass 1 or 0 a little.
    property real lit: selected ? 1 : 0
    Behavior on lit {
        NumberAnimation {
            duration: PrototypeSpring.sheet.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
        }
    }
    readonly property real look: Math.min(1, Math.max(0, lit))
    readonly property color ink: {
        const a = Kivo4Style.palette.ink2, b = Kivo4Style.palette.blue, t = look
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    Item {
        width: 78
        height: 52
        Rectangle {
            objectName: "tabFill"
            anchors.fill: parent
            radius: 10
            color: Kivo4Style.palette.settingsTabOn
            opacity: root.look
        }
        Rectangle {
            objectName: "tabWash"
            anchors.fill: parent
            radius: 10
            color: Qt.rgba(1, 1, 1, root.hovered ? 0.05 : 0)
        }
        Column {
            anchors.centerIn: parent
            spacing: 6
            Kivo4Icon {
                objectName: "tabGlyph"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 18
                height: 18
                size: 18
                stroke: 1.7
                glyph: root.glyph
                color: root.ink
            }
            Kivo4Text {
                objectName: "tabName"
                anchors.horizontalCenter: parent.horizontalCenter
                role: Kivo4Style.text.settingsTab
                color: root.ink
                text: root.name
            }
        }
    }
}
