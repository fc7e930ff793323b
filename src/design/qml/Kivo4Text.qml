import QtQuick
import Kivo.Design

// The one text of the kit: always plain text, so that names, titles and paths that come
// from outside are shown as written, never read as markup. Set in a version-4 role: its
// pixel size, weight and absolute letter spacing, and lines spaced by the role's factor
// beyond 1.2 (a paragraph with exact line heights is ProtoParagraph).
Text {
    id: root

    property var role: Kivo4Style.text.body

    textFormat: Text.PlainText
    color: Kivo4Style.palette.ink
    font.family: role.family
    font.pointSize: role.pointSize
    font.weight: role.weight
    font.letterSpacing: role.letterSpacing
    font.hintingPreference: Font.PreferNoHinting
    readonly property real extraSpacing: Math.max(0, role.lineHeight - 1.2 * role.pixelSize)
    lineHeightMode: extraSpacing > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: extraSpacing > 0 ? metrics.height + extraSpacing : 1

    FontMetrics {
        id: metrics
        font: root.font
    }
}
