import QtQuick
import QtQuick.Layouts
import Kivo.Design

// A settings group: an optional heading, a card of rows and an optional footnote, 14
// below what precedes it. The rows bring their own height; the pane places separators.
ColumnLayout {
    id: root

    property string heading
    property string footer
    default property alias rows: card.data

    Layout.fillWidth: true
    Layout.topMargin: 14
    spacing: 0

    ProtoParagraph {
        visible: root.heading !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.bottomMargin: 8
        role: Kivo4Style.text.settingsGroup
        color: Kivo4Style.palette.ink2
        text: root.heading
    }
    Item {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Kivo4Style.palette.settingsGroup
            border.width: 0.5
            border.color: Kivo4Style.palette.settingsGroupHairline
        }
        ColumnLayout {
            id: card
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 0
        }
    }
    ProtoParagraph {
        visible: root.footer !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 8
        role: Kivo4Style.text.settingsFootnote
        color: Kivo4Style.palette.ink3
        text: root.footer
    }
}
