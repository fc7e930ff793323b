import QtQuick
import Kivo.Strip

// The film row: one block of film per clip group (thumbnails, dead-air marks, the level
// lip and the shade of the trimmed-off ends), the trim frame around the kept range and
// the ring around the selected clip.
Item {
    id: root

    // The strip's model (StripController): the film's layout, its groups and marks.
    required property QtObject strip

    objectName: "film"
    height: 60

    Repeater {
        model: root.strip.groupModel
        FilmGroupItem {
            required property var entry
            objectName: "group-" + entry.index
            controller: root.strip
            index: entry.index
            first: entry.first
            last: entry.last
            x: entry.x
            z: entry.z
            width: entry.width
            height: 60
            // While a clip is dragged the others spring to their new places and it
            // follows the pointer; any other change of place is taken at once.
            Behavior on x {
                enabled: root.strip.springing && root.strip.movingKey !== entry.key
                NumberAnimation { duration: root.strip.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.strip.spring.bezierCurve }
            }
        }
    }

    TrimFrame {
        strip: root.strip
        visible: root.strip.trimVisible
        x: root.strip.trimX
        y: -2
    }
    ClipRing {
        visible: root.strip.ringVisible
        x: root.strip.ringX
        z: 3
        width: root.strip.ringWidth
    }
}
