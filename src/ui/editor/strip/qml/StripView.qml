import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.Strip

// The editor's strip: the rail of pills over the film of the kept clips, with the trim
// frame, the selected clip's ring and the playhead. It fills the width it is given and
// asks for its height; every press goes to the strip's model.
Item {
    id: root

    // The editor's model (EditorModel) of the open kivo.
    property QtObject editor
    readonly property QtObject controller: stripModel

    implicitHeight: stripModel.outerHeight
    height: implicitHeight

    Accessible.role: Accessible.Grouping
    Accessible.name: stripModel.accessibleName

    StripController {
        id: stripModel
        editor: root.editor
        stripWidth: root.width
    }

    Item {
        id: content
        objectName: "stripContent"
        width: root.width
        height: stripModel.filmY + 60

        Behavior on height {
            NumberAnimation {
                duration: 300
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.3, 1.2, 0.4, 1.0, 1, 1]
            }
        }

        Item {
            id: rail
            objectName: "rail"
            width: root.width
            height: stripModel.railHeight
            Repeater {
                model: stripModel.pills
                PillView {
                    required property var modelData
                    objectName: "pill-" + modelData.key
                    pill: modelData
                    x: modelData.x
                    y: modelData.y
                    ToolTip.text: modelData.help
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.accessibleLabel
                    Accessible.selected: modelData.selected
                }
            }
        }

        Item {
            id: film
            objectName: "film"
            y: stripModel.filmY
            width: root.width
            height: 60

            Repeater {
                model: stripModel.groups
                FilmGroupItem {
                    required property var modelData
                    objectName: "group-" + modelData.index
                    controller: stripModel
                    index: modelData.index
                    first: modelData.first
                    last: modelData.last
                    x: modelData.x
                    z: modelData.z
                    width: modelData.width
                    height: 60
                }
            }

            // The trim frame around the kept range, its strips broken over the gaps.
            Item {
                objectName: "trimFrame"
                visible: stripModel.trimVisible
                x: stripModel.trimX
                y: -2
                width: Math.max(stripModel.trimWidth, 0)
                height: 64
                Accessible.name: "Trim: drag the yellow ends"
                Repeater {
                    model: stripModel.trimStrips
                    Item {
                        required property var modelData
                        x: modelData.x
                        width: modelData.width
                        height: 64
                        Rectangle { width: parent.width; height: 3; color: Kivo4Style.palette.yellow }
                        Rectangle { y: 61; width: parent.width; height: 3; color: Kivo4Style.palette.yellow }
                    }
                }
                TrimHandle { x: -13; y: -3; leading: true }
                TrimHandle { x: Math.max(stripModel.trimWidth, 0); y: -3; leading: false }
            }

            // The ring around the selected clip, with its grips.
            Item {
                objectName: "clipRing"
                visible: stripModel.ringVisible
                x: stripModel.ringX
                z: 3
                width: stripModel.ringWidth
                height: 60
                Rectangle {
                    x: -1
                    y: -1
                    width: parent.width + 2
                    height: 62
                    radius: 7
                    color: "transparent"
                    border.color: "white"
                    border.width: 2
                }
                Rectangle { x: 5; anchors.verticalCenter: parent.verticalCenter; width: 3; height: 22; radius: 1.5; color: "white" }
                Rectangle { x: parent.width - 8; anchors.verticalCenter: parent.verticalCenter; width: 3; height: 22; radius: 1.5; color: "white" }
            }
        }

        // The playhead: a white line with its knob 5 points above the line's top.
        Item {
            objectName: "playhead"
            x: stripModel.playheadX - 6
            y: -4
            width: 12
            height: stripModel.filmY + 60 + 8
            opacity: stripModel.playheadVisible ? 1 : 0
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 2
                height: parent.height
                radius: 1
                color: Kivo4Style.palette.playhead
            }
            Rectangle {
                y: -5
                width: 12
                height: 12
                radius: 6
                color: Kivo4Style.palette.playhead
            }
        }

        MouseArea {
            objectName: "stripPresses"
            anchors.fill: parent
            onPressed: mouse => stripModel.pressAt(mouse.x, mouse.y)
            onPositionChanged: mouse => stripModel.moveTo(mouse.x, mouse.y)
            onReleased: mouse => stripModel.releaseAt(mouse.x, mouse.y)
            onDoubleClicked: mouse => stripModel.doubleClickAt(mouse.x, mouse.y)
        }
    }

    component TrimHandle: Item {
        property bool leading: true
        width: 13
        height: 70
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Kivo4Style.palette.yellow
        }
        // The inner side is square.
        Rectangle {
            x: parent.leading ? 7 : 0
            width: 6
            height: parent.height
            color: Kivo4Style.palette.yellow
        }
        StripGlyph {
            anchors.centerIn: parent
            width: 11
            height: 11
            name: parent.leading ? "chevronLeft" : "chevronRight"
            size: 11
            stroke: 3
            color: Kivo4Style.palette.onYellow
        }
    }
}
