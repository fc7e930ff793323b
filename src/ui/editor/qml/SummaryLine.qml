import QtQuick
import Kivo.Design

// The footer's summary of the edit, with the warnings above it in orange.
Column {
    id: root

    property var runs: []
    property var problems: []

    spacing: 4

    Repeater {
        model: root.problems
        delegate: Row {
            required property string modelData
            spacing: 7
            Kivo4Icon {
                glyph: "warn"
                size: 11
                stroke: 2
                color: Kivo4Style.palette.orange
            }
            Kivo4Text {
                width: Math.min(implicitWidth, 820)
                role: Kivo4Style.text.summary
                color: Kivo4Style.palette.orange
                wrapMode: Text.Wrap
                text: modelData
            }
        }
    }
    Row {
        objectName: "summaryRow"
        spacing: 7
        Kivo4Icon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "wand"
            size: 13
            stroke: 1.8
            color: Kivo4Style.palette.purple
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: root.runs
                delegate: Kivo4Text {
                    required property var modelData
                    role: modelData.strong ? Kivo4Style.text.summaryStrong : Kivo4Style.text.summary
                    color: modelData.strong ? "white" : Kivo4Style.palette.ink2
                    text: modelData.text
                }
            }
        }
    }
}
