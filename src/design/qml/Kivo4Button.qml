import QtQuick
import Kivo.Design

// The version-4 button: kinds plain, primary, stop and ghost; sizes regular, small and
// big; height, corner and padding may be overridden (left undefined, the size decides).
ButtonBody {
    id: root

    property string kind: "plain"
    property string size: "regular"
    property var heightOverride
    property var cornerOverride
    property var paddingOverride

    readonly property var sizeSpec: ({
            "regular": { "height": 30, "padding": 14, "role": "button" },
            "small": { "height": 26, "padding": 11, "role": "buttonSmall" },
            "big": { "height": 40, "padding": 22, "role": "buttonBig" }
        })[size] || ({ "height": 30, "padding": 14, "role": "button" })

    implicitHeight: heightOverride !== undefined ? heightOverride : sizeSpec.height
    padding: paddingOverride !== undefined ? paddingOverride : sizeSpec.padding
    corner: cornerOverride !== undefined ? cornerOverride : (size === "big" ? 12 : implicitHeight / 2)
    role: Kivo4Style.text[sizeSpec.role]
    fill: kind === "primary" ? Kivo4Style.palette.blue
        : kind === "stop" ? Kivo4Style.palette.red
        : kind === "ghost" ? "transparent" : Kivo4Style.palette.button
    hoverFill: kind === "primary" ? Kivo4Style.palette.blueHover
             : kind === "stop" ? Kivo4Style.palette.redHover
             : kind === "ghost" ? "transparent" : Kivo4Style.palette.buttonHover
    outlined: kind === "ghost"
    pressScale: 0.95
}
