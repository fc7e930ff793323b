import QtQuick
import QtQuick.Controls
import Kivo.Design
import Qt5Compat.GraphicalEffects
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
                model: stripModel.pillModel
                PillView {
                    id: pillView
                    required property var entry
                    objectName: "pill-" + entry.key
                    pill: entry
                    x: entry.x
                    y: entry.y
                    // A pill that changes rows slides there.
                    Behavior on y {
                        NumberAnimation {
                            duration: 300
                            easing.type: Easing.BezierSpline
                            easing.bezierCurve: [0.3, 1.2, 0.4, 1.0, 1, 1]
                        }
                    }
                    // A new pill rises 6 points into place, fading and growing in.
                    transform: Translate { id: rise; y: 0 }
                    Component.onCompleted: arrival.start()
                    ParallelAnimation {
                        id: arrival
                        NumberAnimation { target: rise; property: "y"; from: 6; to: 0; duration: stripModel.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: stripModel.spring.bezierCurve }
                        NumberAnimation { target: pillView; property: "opacity"; from: 0; to: 1; duration: stripModel.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: stripModel.spring.bezierCurve }
                        NumberAnimation { target: pillView; property: "scale"; from: 0.5; to: 1; duration: stripModel.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: stripModel.spring.bezierCurve }
                    }
                    HoverHandler { id: hover }
                    ToolTip.visible: hover.hovered && !stripPresses.pressed
                    ToolTip.delay: 700
                    ToolTip.text: entry.help
                    Accessible.role: Accessible.Button
                    Accessible.name: entry.accessibleLabel
                    Accessible.selected: entry.selected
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
                model: stripModel.groupModel
                FilmGroupItem {
                    required property var entry
                    objectName: "group-" + entry.index
                    controller: stripModel
                    index: entry.index
                    first: entry.first
                    last: entry.last
                    x: entry.x
                    z: entry.z
                    width: entry.width
                    height: 60
                    // The other clips spring to their new places; the dragged one follows
                    // the pointer.
                    Behavior on x {
                        enabled: !entry.moving
                        NumberAnimation { duration: stripModel.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: stripModel.spring.bezierCurve }
                    }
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
                    id: ring
                    x: -1
                    y: -1
                    width: parent.width + 2
                    height: 62
                    radius: 7
                    color: "transparent"
                    border.color: "white"
                    border.width: 2
                    layer.enabled: true
                    layer.effect: DropShadow {
                        transparentBorder: true
                        verticalOffset: Kivo4Style.shadows.pillSelected.y
                        radius: Kivo4Style.shadows.pillSelected.radius
                        samples: 1 + 2 * Math.ceil(radius)
                        color: Kivo4Style.shadows.pillSelected.color
                    }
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
            Kivo4ShadowRect {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 2
                height: parent.height
                radius: 1
                color: Kivo4Style.palette.playhead
                // The line's shadow falls straight around it.
                shadow: ({ color: Kivo4Style.shadows.playhead.color, y: 0, radius: Kivo4Style.shadows.playhead.radius })
            }
            Kivo4ShadowRect {
                y: -5
                width: 12
                height: 12
                radius: 6
                color: Kivo4Style.palette.playhead
                shadow: Kivo4Style.shadows.playheadKnob
            }
        }

        MouseArea {
            id: stripPresses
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
