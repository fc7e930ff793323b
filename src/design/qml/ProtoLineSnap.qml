import QtQuick
import Kivo.Design

// Holds one text and reports its height trimmed to whole lines when a font's rounding
// adds less than a pixel; the excess is split above and below.
Item {
    id: root

    property real line: 0
    property real spacing: 0
    default property alias content: holder.data

    readonly property Item text: holder.children.length > 0 ? holder.children[0] : null
    readonly property real measured: text ? text.implicitHeight : 0
    readonly property real slack: Kivo4Style.slack(measured, line, spacing)

    implicitWidth: text ? text.implicitWidth : 0
    implicitHeight: text ? measured - slack : 0

    Item {
        id: holder
        y: -root.slack / 2
        width: root.width
        height: root.measured
    }
}
