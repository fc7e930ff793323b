import QtQuick
import Kivo.Design

// A quiet one-line value for a row's trailing side.
Kivo4Text {
    role: Kivo4Style.text.body
    color: Kivo4Style.palette.ink2
    elide: Text.ElideRight
    maximumLineCount: 1
    width: Math.min(implicitWidth, 260)
}
