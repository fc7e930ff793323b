import QtQuick
import Kivo.Design

// A 1-pixel line in the design's hairline colour along one edge of its parent: "top",
// "bottom", "leading" or "trailing".
Rectangle {
    property KivoDesignBridge design
    property string edge: "bottom"
    readonly property bool horizontal: edge === "top" || edge === "bottom"

    color: design ? design.palette.hairline : "transparent"
    width: horizontal ? (parent ? parent.width : 0) : 1
    height: horizontal ? 1 : (parent ? parent.height : 0)
    x: edge === "trailing" && parent ? parent.width - 1 : 0
    y: edge === "bottom" && parent ? parent.height - 1 : 0

    Accessible.ignored: true
}
