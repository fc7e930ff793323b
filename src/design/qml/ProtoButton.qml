import QtQuick
import Kivo.Design
import QtQuick.Layouts

// The proto kit's button: kinds plain, primary, rec and ghost; sizes regular, small and
// big; `wide` fills the row it is laid in. It shrinks to `pressScale` while held (0.94
// for the app's buttons, 0.96 for the first run's two big ones).
ButtonBody {
    property string kind: "plain"
    property string size: "regular"
    property bool wide: false

    readonly property var sizeSpec: ({
            "regular": { "height": 30, "padding": 14, "role": "button", "corner": 15 },
            "small": { "height": 26, "padding": 11, "role": "buttonSmall", "corner": 13 },
            "big": { "height": 40, "padding": 22, "role": "buttonBig", "corner": 12 }
        })[size] || ({ "height": 30, "padding": 14, "role": "button", "corner": 15 })

    Layout.fillWidth: wide
    implicitHeight: sizeSpec.height
    padding: sizeSpec.padding
    corner: sizeSpec.corner
    role: Kivo4Style.text[sizeSpec.role]
    fill: kind === "primary" ? Kivo4Style.palette.blue
        : kind === "rec" ? Kivo4Style.palette.red
        : kind === "ghost" ? "transparent" : Kivo4Style.palette.button
    hoverFill: kind === "primary" ? Kivo4Style.palette.blueHover
             : kind === "rec" ? Kivo4Style.palette.redHover
             : kind === "ghost" ? "transparent" : Kivo4Style.palette.buttonHover
    outlined: kind === "ghost"
    pressScale: 0.94
    protoPress: true
}
