import QtQuick
import Kivo.Design

// The countdown's plain face: the number on the window ground, or a short word once
// the start was called off. Shown until the countdown's own view lands.
ProtoWindowBackground {
    id: root

    property int number: 0
    property int total: 0
    property bool cancelled: false

    radius: 24

    Kivo4Text {
        anchors.centerIn: parent
        role: root.cancelled ? Kivo4Style.text.shareTitle : Kivo4Style.text.countdownNumber
        text: root.cancelled ? "Cancelled" : String(root.number)
    }
}
