import QtQuick
import Kivo.Design

// A titled window whose own view has not come yet: the kit's window ground with the
// window's title, and the app's menus along the top when the window carries them.
Item {
    id: root

    property string windowTitle
    property var menuBar: null

    ProtoWindowBackground {
        anchors.fill: parent
    }

    Row {
        id: bar
        visible: root.menuBar !== null
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 8
        height: visible ? 26 : 0
        spacing: 4

        Repeater {
            model: root.menuBar ? root.menuBar.titles : []

            delegate: Item {
                width: label.implicitWidth + 16
                height: bar.height

                Kivo4Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        const below = mapToGlobal(0, height)
                        root.menuBar.popup(index, below.x, below.y)
                    }
                }
            }
        }
    }

    Kivo4Text {
        anchors.centerIn: parent
        role: Kivo4Style.text.libraryGroup
        text: root.windowTitle
    }
}
