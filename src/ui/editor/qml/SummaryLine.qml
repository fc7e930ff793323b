import QtQuick
import QtQuick.Controls
import Kivo.Design

// The footer's summary of the edit, with the warnings above it in orange. The warnings
// wrap inside `maxWidth` and stay within `room`, the height between the strip and the
// footer's bottom. Warnings that do not fit above the summary take its place until they
// go, since they matter more; one still longer than its lines ends in "…", with all of
// it in its tooltip and its accessible name.
Column {
    id: root

    property var runs: []
    property var problems: []
    property real maxWidth: 820
    property real room: Infinity

    readonly property real lineHeight: oneLine.height
    // The warnings' height with every line they wrap to.
    readonly property real wholeHeight: {
        let sum = 0
        for (let i = 0; i < warnings.count; ++i) {
            const row = warnings.itemAt(i)
            if (row)
                sum += row.wholeHeight + (i > 0 ? spacing : 0)
        }
        return sum
    }
    // The height it would take with every warning whole above the summary.
    readonly property real wantedHeight: problems.length > 0 ? wholeHeight + spacing + summaryRow.implicitHeight
                                                             : summaryRow.implicitHeight
    readonly property bool summaryYields: problems.length > 0
        && wholeHeight + spacing + summaryRow.implicitHeight > room
    readonly property int linesEach: {
        const count = problems.length
        if (count === 0)
            return 1
        const left = (summaryYields ? room : room - summaryRow.implicitHeight - spacing) - spacing * (count - 1)
        return Math.max(1, Math.floor(left / count / lineHeight + 1e-6))
    }

    spacing: 4

    Kivo4Text {
        id: oneLine
        visible: false
        role: Kivo4Style.text.summary
        text: "Hg"
    }

    Repeater {
        id: warnings
        model: root.problems
        delegate: Row {
            id: problem
            required property string modelData
            required property int index
            readonly property real wholeHeight: whole.height
            spacing: 7
            Kivo4Icon {
                id: warnIcon
                glyph: "warn"
                size: 11
                stroke: 2
                color: Kivo4Style.palette.orange
            }
            Kivo4Text {
                id: sentence
                objectName: "problem-" + problem.index
                width: Math.min(implicitWidth, 820, root.maxWidth - warnIcon.width - problem.spacing)
                role: Kivo4Style.text.summary
                color: Kivo4Style.palette.orange
                wrapMode: Text.Wrap
                maximumLineCount: root.linesEach
                elide: Text.ElideRight
                text: problem.modelData
                Accessible.role: Accessible.StaticText
                Accessible.name: problem.modelData
                HoverHandler {
                    id: hover
                }
                ToolTip.text: problem.modelData
                ToolTip.visible: hover.hovered && sentence.truncated
                ToolTip.delay: 600
            }
            Kivo4Text {
                id: whole
                visible: false
                width: sentence.width
                role: Kivo4Style.text.summary
                wrapMode: Text.Wrap
                text: problem.modelData
            }
        }
    }
    Row {
        id: summaryRow
        objectName: "summaryRow"
        visible: !root.summaryYields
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
