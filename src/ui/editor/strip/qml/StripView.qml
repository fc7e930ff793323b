import QtQuick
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
    // The rail, film and playhead laid out at the real width, which may stack the pills
    // into more rows than the strip's own height counts.
    readonly property real contentHeight: stripModel.filmY + 60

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

        RailView {
            strip: stripModel
            width: root.width
            height: stripModel.railHeight
            pressing: stripPresses.pressed
        }

        FilmView {
            strip: stripModel
            y: stripModel.filmY
            width: root.width
        }

        Playhead {
            x: stripModel.playheadX - 6
            y: -4
            height: stripModel.filmY + 60 + 8
            opacity: stripModel.playheadVisible ? 1 : 0
        }

        // Reaches over the trim handles drawn beyond the strip's sides and below its film;
        // a press there that misses a handle goes on to what lies beneath.
        MouseArea {
            id: stripPresses
            objectName: "stripPresses"
            readonly property real reach: 13
            x: -reach
            width: parent.width + 2 * reach
            height: parent.height + 5
            onPressed: mouse => { mouse.accepted = stripModel.pressAt(mouse.x - reach, mouse.y) }
            onPositionChanged: mouse => stripModel.moveTo(mouse.x - reach, mouse.y)
            onReleased: mouse => stripModel.releaseAt(mouse.x - reach, mouse.y)
            onDoubleClicked: mouse => stripModel.doubleClickAt(mouse.x - reach, mouse.y)
        }
    }
}
