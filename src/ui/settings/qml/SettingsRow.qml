import QtQuick
import QtQuick.Layouts
import Kivo.Design

// A row: a title with an optional detail on the left, the caller's control on the right;
// 8 above and below, at least 44 high.
Item {
    id: root

    property string title
    property string detail
    default property alias trailing: trailingBox.data

    Layout.fillWidth: true
    implicitHeight: Math.max(44, line.implicitHeight + 16)

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            ProtoParagraph {
                Layout.fillWidth: true
                role: Kivo4Style.text.settingsRowTitle
                text: root.title
            }
            ProtoParagraph {
                visible: root.detail !== ""
                Layout.fillWidth: true
                role: Kivo4Style.text.settingsRowDetail
                color: Kivo4Style.palette.ink2
                text: root.detail
            }
        }
        Row {
            id: trailingBox
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            spacing: 6
        }
    }
}
