import QtQuick
import QtQuick.Controls
import Kivo.Strip

// The rail: one pill per edit object, stacked in rows 22 points apart. A pill that
// changes rows slides there; a new one rises in; a removed one fades out.
Item {
    id: root

    // The strip's model (StripController): its pills, in rows.
    required property QtObject strip
    // Hides the pills' help while a press is held.
    property bool pressing: false

    objectName: "rail"
    Repeater {
        model: root.strip.pillModel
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
                NumberAnimation { target: rise; property: "y"; from: 6; to: 0; duration: root.strip.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.strip.spring.bezierCurve }
                NumberAnimation { target: pillView; property: "opacity"; from: 0; to: 1; duration: root.strip.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.strip.spring.bezierCurve }
                NumberAnimation { target: pillView; property: "scale"; from: 0.5; to: 1; duration: root.strip.spring.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.strip.spring.bezierCurve }
            }
            // A removed pill fades out before it goes.
            states: State {
                when: pillView.entry.leaving === true
                PropertyChanges { target: pillView; opacity: 0 }
            }
            transitions: Transition {
                NumberAnimation { property: "opacity"; duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
            }
            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered && !root.pressing
            ToolTip.delay: 700
            ToolTip.text: entry.help
            Accessible.role: Accessible.Button
            Accessible.name: entry.accessibleLabel
            Accessible.selectable: true
            Accessible.selected: entry.selected
        }
    }
}
