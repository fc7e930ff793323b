import QtQuick
import Kivo.Design

// A small segmented chooser: one button per option {label, on}; a press reports the
// option's position.
Rectangle {
    id: root

    property var options: []
    signal chosen(int index)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 9
    color: Kivo4Style.palette.segmentWell

    Row {
        id: segments
        x: 2
        y: 2
        Repeater {
            model: root.options
            delegate: Item {
                id: segment
                required property var modelData
                required property int index
                objectName: "segment-" + index
                width: label.implicitWidth + 18
                height: 22
                Kivo4ShadowRect {
                    anchors.fill: parent
                    radius: 7
                    color: Kivo4Style.palette.segmentOn
                    shadow: Kivo4Style.shadows.segmentOn
                    opacity: segment.modelData.on ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
                Kivo4Text {
                    id: label
                    anchors.centerIn: parent
                    role: Kivo4Style.text.segmentSmall
                    color: segment.modelData.on ? "white" : Kivo4Style.palette.ink2
                    text: segment.modelData.label
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.chosen(segment.index)
                }
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: modelData.on
            }
        }
    }
}
