import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The hairline between two rows: no height of its own, it covers the top of the row below.
Item {
    Layout.fillWidth: true
    implicitHeight: 0
    z: 1
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 0.5
        color: Kivo4Style.palette.rowSeparator
    }
}
