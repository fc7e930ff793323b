import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.Editor

// The look panel's "Shape" section: four buttons on a well, the plate under the current
// one, and the note on what that shape is for. The device button of a kivo not
// recorded from a plugged-in device is dimmed yet clickable; the refusal comes back as a toast.
Column {
    id: root

    property QtObject panel

    spacing: 0

    Rectangle {
        id: well
        width: root.width
        height: 42 + 6
        radius: 11
        color: Kivo4Style.palette.shapeWell

        readonly property real cell: (width - 6) / 4
        readonly property int current: {
            const shapes = root.panel ? root.panel.shapes : []
            for (let i = 0; i < shapes.length; ++i)
                if (shapes[i].on)
                    return i
            return 0
        }
        readonly property var spring: EditorSprings.spring(0.3, 0.84)
        // The plate's place counted in buttons, so that only a new shape moves it on the
        // spring, never a new width of the panel.
        property real slot: current
        Behavior on slot { NumberAnimation { duration: well.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: well.spring.bezierCurve } }

        Kivo4ShadowRect {
            objectName: "shapePlate"
            x: 3 + well.slot * well.cell
            y: 3
            width: well.cell
            height: 42
            radius: 8
            color: Kivo4Style.palette.shapeOn
            shadow: Kivo4Style.shadows.shapeOn
        }
        Row {
            x: 3
            y: 3
            Repeater {
                model: 4
                delegate: Item {
                    id: button
                    required property int index
                    readonly property var modelData: root.panel ? root.panel.shapes[index] || ({}) : ({})
                    objectName: "shape-" + modelData.id
                    width: well.cell
                    height: 42
                    opacity: modelData.available ? 1 : 0.32
                    readonly property bool lit: modelData.on || area.containsMouse
                    // How far the icon and label have gone from ink2 towards white: they
                    // fade on hover and on selection.
                    property real glow: lit ? 1 : 0
                    Behavior on glow { NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
                    readonly property color ink: {
                        const from = Kivo4Style.palette.ink2
                        return Qt.rgba(from.r + (1 - from.r) * glow, from.g + (1 - from.g) * glow,
                                       from.b + (1 - from.b) * glow, from.a + (1 - from.a) * glow)
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 5
                        Kivo4Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            glyph: button.modelData.glyph
                            size: 16
                            stroke: 1.8
                            color: button.ink
                        }
                        Kivo4Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            role: Kivo4Style.text.shapeLabel
                            color: button.ink
                            text: button.modelData.label
                        }
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.panel.chooseShape(button.modelData.id)
                    }
                    ToolTip.text: modelData.tooltip
                    ToolTip.visible: area.containsMouse && modelData.tooltip !== ""
                    ToolTip.delay: 600
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checked: modelData.on
                }
            }
        }
    }
    Row {
        objectName: "shapeNote"
        topPadding: 7
        leftPadding: 4
        rightPadding: 4
        spacing: 6
        height: Math.max(22, implicitHeight)
        Kivo4Icon {
            glyph: root.panel ? root.panel.note.glyph : "info"
            size: 12
            stroke: root.panel ? root.panel.note.stroke : 2
            color: Kivo4Style.palette.ink3
        }
        // A paragraph in its role: lines of the font's rendered height with the rest of
        // the role's pitch between them, half of it above the first and below the last.
        Kivo4Text {
            id: noteText
            objectName: "shapeNoteText"
            readonly property real rendered: Kivo4Style.lineHeight("lookNote")
            readonly property real gap: Math.max(0, role.lineHeight - rendered)
            y: 1.5 + gap / 2
            width: root.width - 8 - 12 - 6
            role: Kivo4Style.text.lookNote
            color: Kivo4Style.palette.ink2
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: rendered + gap
            text: root.panel ? root.panel.note.text : ""
        }
    }
}
