import QtQuick
import Kivo.Design

// The proto kit's segmented picker over options {value, title}. Every option whose value
// equals `selection` shows selected; tapping one calls `pick` with its value.
Kivo4Segmented {
    id: root

    property var options: []
    property var selection
    property string label
    signal pick(var value)

    items: options
    title: option => option.title
    isSelected: option => option.value === root.selection
    selectionEasing: Easing.InOutQuad
    onChoose: option => root.pick(option.value)

    Accessible.role: Accessible.Grouping
    Accessible.name: label
}
