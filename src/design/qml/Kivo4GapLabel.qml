import QtQuick
import Kivo.Design

// A glyph and a title side by side, vertically centred, `gap` apart.
Row {
    id: root

    property string text
    property string glyph
    property var role: Kivo4Style.text.button
    property real gap: 6
    property color color: "white"

    spacing: glyph !== "" && text !== "" ? gap : 0

    Kivo4Icon {
        visible: root.glyph !== ""
        anchors.verticalCenter: parent.verticalCenter
        glyph: root.glyph
        size: Math.round(root.role.pixelSize * 1.1)
        stroke: 1.8
        color: root.color
    }
    Kivo4Text {
        visible: root.text !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        role: root.role
        color: root.color
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
