import QtQuick
import QtQuick.Layouts
import Kivo.Design
import Kivo.Panels

// The editor's captions panel: the header with the switch for captions on the video,
// and one row per caption line whose text can be fixed in place. Typing writes the line
// at once; focusing a line or clicking its time moves the preview there. Everything
// comes from `model`; the panel keeps only which row has the keyboard.
Item {
    id: root

    required property QtObject model
    property int focused: -1

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text

    implicitWidth: 440
    implicitHeight: model.panelHeight

    Kivo4ShadowRect {
        anchors.fill: parent
        radius: 16
        color: root.palette.popover
        shadow: Kivo4Style.shadows.popover
    }
    Item {
        anchors.fill: parent
        clip: true

        Column {
            width: parent.width

            // The header.
            Item {
                width: parent.width
                height: root.model.headerHeight

                Column {
                    x: 14
                    y: 13
                    width: parent.width - 28
                    spacing: 2
                    RowLayout {
                        width: parent.width
                        height: root.model.titleRowHeight
                        spacing: 12
                        Kivo4Text {
                            Layout.preferredHeight: 16.8
                            text: "Captions"
                            role: root.roles.captionsTitle
                            color: "white"
                            verticalAlignment: Text.AlignVCenter
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Kivo4Text {
                            text: "Show captions in the video"
                            role: root.roles.captionsDetail
                            color: root.palette.ink2
                            maximumLineCount: 1
                        }
                        Kivo4Switch {
                            objectName: "showSwitch"
                            title: "Show captions in the video"
                            isOn: root.model.showsOnVideo
                            onSetTo: value => root.model.showOnVideo(value)
                        }
                    }
                    Kivo4Text {
                        height: root.model.detailLineHeight
                        width: parent.width
                        // This build transcribes on the person's own computer.
                        text: "Transcribed on this computer. Click a line to fix a word."
                        role: root.roles.captionsDetail
                        color: root.palette.ink2
                        maximumLineCount: 1
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 0.5
                    color: Qt.rgba(1, 1, 1, 0.08)
                }
            }

            // The lines: they scroll, with no scroll bar.
            ListView {
                id: list
                objectName: "lines"
                width: parent.width
                height: root.model.listHeight
                clip: true
                topMargin: 6
                bottomMargin: 6
                boundsBehavior: Flickable.StopAtBounds
                model: root.model
                delegate: CaptionRow {}
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 0.5
        border.color: root.palette.popoverHairline
    }

    component CaptionRow: Item {
        id: rowItem

        required property int index
        required property string time
        required property string text
        readonly property bool isFocused: field.activeFocus

        objectName: "line-" + index
        x: 6
        width: list.width - 12
        height: root.model.rowHeight

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: hover.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
        }
        HoverHandler {
            id: hover
        }
        RowLayout {
            x: 8
            y: 6
            width: parent.width - 16
            spacing: 10

            Kivo4Text {
                objectName: "time-" + rowItem.index
                Layout.preferredWidth: 44
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 3 + (18.2 - height) / 2
                text: rowItem.time
                role: root.roles.captionsDetail
                color: root.palette.ink3
                maximumLineCount: 1
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.model.jump(rowItem.index)
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Jump to " + rowItem.time
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 18.2 + 6
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: rowItem.isFocused ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    border.width: rowItem.isFocused ? 2 : 0
                    border.color: root.palette.blue
                }
                TextInput {
                    id: field
                    objectName: "field-" + rowItem.index
                    x: 5
                    y: 3
                    width: parent.width - 10
                    height: 18.2
                    clip: true
                    text: rowItem.text
                    color: "white"
                    selectionColor: root.palette.blue
                    selectedTextColor: "white"
                    font.family: root.roles.captionLine.family
                    font.pointSize: root.roles.captionLine.pointSize
                    font.weight: root.roles.captionLine.weight
                    verticalAlignment: TextInput.AlignVCenter
                    onTextEdited: root.model.setText(rowItem.index, text)
                    onActiveFocusChanged: {
                        if (activeFocus) {
                            root.focused = rowItem.index
                            root.model.jump(rowItem.index)
                        } else if (root.focused === rowItem.index) {
                            root.focused = -1
                        }
                    }
                    Accessible.name: "Caption line"
                }
            }
        }
    }
}
