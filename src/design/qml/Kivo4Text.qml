import QtQuick
import Kivo.Design

// The one text of the kit: always plain text, so that names, titles and paths that come
// from outside are shown as written, never read as markup. Set in a version-4 role.
Text {
    property var role: Kivo4Style.text.body

    textFormat: Text.PlainText
    color: Kivo4Style.palette.ink
    font.family: role.family
    font.pointSize: role.pointSize
    font.weight: role.weight
    font.letterSpacing: role.letterSpacing
    font.hintingPreference: Font.PreferNoHinting
}
