import QtQuick
import Kivo.Design

// A segmented picker over `items`. Tapping a segment calls `choose` with its item; the
// picker never changes `selected` itself.
Item {
    id: root

    property var items: []
    property var selected
    property var title: item => String(item)
    property var isSelected: item => item === root.selected
    property bool small: false
    property int selectionEasing: Easing.OutQuad
    // A spring of the kit ({duration, bezierCurve}) the selection moves on instead.
    property var selectionSpring: null
    signal choose(var item)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Kivo4Style.palette.segmentWell
    }
    Row {
        id: row
        x: 2
        y: 2
        Repeater {
            model: root.items
            delegate: Item {
                id: segment
                required property var modelData
                readonly property bool selected: root.isSelected(modelData)

                width: label.implicitWidth + 2 * (root.small ? 9 : 12)
                height: root.small ? 22 : 26

                Kivo4ShadowRect {
                    objectName: "segmentFill"
                    anchors.fill: parent
                    radius: 7
                    color: Kivo4Style.palette.segmentOn
                    shadow: Kivo4Style.shadows.segmentOn
                    opacity: segment.selected ? 1 : 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: root.selectionSpring ? root.selectionSpring.duration : 200
                            easing.type: root.selectionSpring ? Easing.BezierSpline : root.selectionEasing
                            easing.bezierCurve: root.selectionSpring ? root.selectionSpring.bezierCurve : []
                        }
                    }
                }
                Kivo4Text {
                    id: label
                    anchors.centerIn: parent
                    text: root.title(segment.modelData)
                    role: root.small ? Kivo4Style.text.segmentSmall : Kivo4Style.text.segment
                    color: segment.selected ? "white" : Kivo4Style.palette.ink2
                    maximumLineCount: 1
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.choose(segment.modelData)
                }
                Accessible.role: Accessible.Button
                Accessible.name: label.text
                Accessible.selected: segment.selected
            }
        }
    }
}
