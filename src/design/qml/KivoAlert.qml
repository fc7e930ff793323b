import QtQuick
import Kivo.Design

// The kit's one alert: the app's icon, a message, its informative text and up to three
// buttons, the default one rightmost and drawn as the primary button. Return presses the
// default button, Escape the cancel button. `alert` carries the texts and takes the press.
Item {
    id: root

    required property QtObject alert

    readonly property int sidePadding: 20
    readonly property int iconSize: 52

    implicitWidth: 440
    implicitHeight: Math.max(column.implicitHeight, iconSize) + 2 * sidePadding
    focus: true

    Keys.onReturnPressed: root.alert.press(root.alert.defaultButton)
    Keys.onEnterPressed: root.alert.press(root.alert.defaultButton)
    Keys.onEscapePressed: root.alert.press(root.alert.cancelButton)

    ProtoWindowBackground {
        anchors.fill: parent
        ground: Kivo4Style.palette.sheet
    }

    Kivo4IconArt {
        id: icon
        x: root.sidePadding
        y: root.sidePadding
        width: root.iconSize
        height: root.iconSize
        size: root.iconSize
    }

    Column {
        id: column
        x: icon.x + icon.width + 16
        y: root.sidePadding
        width: root.width - x - root.sidePadding
        spacing: 8

        Kivo4Text {
            objectName: "message"
            width: parent.width
            text: root.alert.message
            role: Kivo4Style.text.toolbarTitle
            wrapMode: Text.Wrap
        }
        Kivo4Text {
            objectName: "informative"
            visible: text !== ""
            width: parent.width
            text: root.alert.informative
            role: Kivo4Style.text.body
            color: Kivo4Style.palette.ink2
            wrapMode: Text.Wrap
        }
        Item {
            width: parent.width
            height: 8
        }
        // The first button (the default) sits rightmost, the others to its left in order.
        Row {
            anchors.right: parent.right
            layoutDirection: Qt.RightToLeft
            spacing: 8

            Repeater {
                model: root.alert.buttons

                delegate: Kivo4Button {
                    required property int index
                    required property string modelData
                    objectName: "button" + index
                    text: modelData
                    kind: index === root.alert.defaultButton ? "primary" : "plain"
                    width: Math.max(84, implicitWidth)
                    onClicked: root.alert.press(index)
                }
            }
        }
    }
}
