import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Player 1.0

// The round camera self-view beside the open record panel, with its label; a sentence
// in the disc while there is no picture.
Item {
    id: root

    required property QtObject model

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    implicitWidth: 200
    implicitHeight: 220

    Column {
        x: 24
        y: 24
        spacing: 8

        Item {
            id: disc
            objectName: "selfViewDisc"
            width: 132
            height: 132

            Rectangle {
                id: ground
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 0.6)
                layer.enabled: true
                layer.effect: DropShadow {
                    transparentBorder: true
                    verticalOffset: 12
                    radius: 15
                    samples: 31
                    color: Qt.rgba(0, 0, 0, 0.4)
                }
            }
            Item {
                id: picture
                anchors.fill: parent
                visible: root.model.selfViewStream !== null
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
                }
                FrameItem {
                    objectName: "selfViewPicture"
                    anchors.fill: parent
                    source: root.model.selfViewStream
                    fillMode: FrameItem.Fill
                }
            }
            Kivo4Text {
                objectName: "selfViewSentence"
                visible: root.model.selfViewStream === null
                anchors.fill: parent
                anchors.margins: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                role: Kivo4Style.text.source
                color: "white"
                text: root.model.selfViewProblem.length > 0 ? root.model.selfViewProblem : "Turning the camera on"
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: Qt.rgba(1, 1, 1, 0.92)
            }
        }

        Rectangle {
            anchors.horizontalCenter: disc.horizontalCenter
            width: label.implicitWidth + 18
            height: label.implicitHeight + 10
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.55)
            Row {
                id: label
                anchors.centerIn: parent
                spacing: 5
                Kivo4Icon { glyph: "video"; size: 11; stroke: 2; width: 11; height: 11; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Kivo4Text {
                    anchors.verticalCenter: parent.verticalCenter
                    role: Kivo4Style.text.source
                    color: "white"
                    text: "Recorded on its own"
                }
            }
        }
    }
}
