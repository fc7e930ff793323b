import QtQuick
import Kivo.Design

// A paragraph with an exact line height (the role's size times its line-height factor),
// wrapped by words at its width. Plain text, like every text of the kit.
Kivo4Text {
    wrapMode: Text.WordWrap
    lineHeightMode: Text.FixedHeight
    lineHeight: role.lineHeight
}
