import QtQuick
import Kivo.Design

// A badge on a card's picture: white text in a dark rounded plate.
Rectangle {
    id: root

    property alias text: label.text

    readonly property var role: Kivo4Style.text.thumbnailBadge

    implicitWidth: label.implicitWidth + 12
    implicitHeight: Math.round(role.lineHeight) + 8
    radius: 6
    color: Kivo4Style.palette.thumbnailBadge

    Kivo4Text {
        id: label
        anchors.centerIn: parent
        role: root.role
        color: "white"
        maximumLineCount: 1
    }
}
