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

    Rectangle {
        width: 78
        height: 52
        radius: 10
        color: root.selected ? Kivo4Style.palette.settingsTabOn : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Qt.rgba(1, 1, 1, root.hovered ? 0.05 : 0)
        }
        Column {
            anchors.centerIn: parent
            spacing: 6
            Kivo4Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 18
                height: 18
                size: 18
                stroke: 1.7
                glyph: root.glyph
                color: root.selected ? Kivo4Style.palette.blue : Kivo4Style.palette.ink2
            }
            Kivo4Text {
                anchors.horizontalCenter: parent.horizontalCenter
                role: Kivo4Style.text.settingsTab
                color: root.selected ? Kivo4Style.palette.blue : Kivo4Style.palette.ink2
                text: root.name
            }
        }
    }
}
