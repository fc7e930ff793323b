import QtQuick
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Player 1.0

// The card of a plugged-in device: a drawn phone with the device's screen in it, beside
// its name, a status line and a hint. Always dark. Dragging its background moves it.
Item {
    id: root

    required property QtObject model
    // The current theme's suite design, worn by every window's root; this floating
    // surface shows as active whichever window has the keyboard.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.AlwaysActive
    }

    signal dragRequested()

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text

    implicitWidth: model.cardSize.width
    implicitHeight: model.cardSize.height

    Accessible.role: Accessible.StaticText
    Accessible.name: model.spoken

    MouseArea {
        anchors.fill: parent
        onPressed: root.dragRequested()
    }

    Item {
        id: card
        objectName: "phoneCard"
        width: root.model.cardSize.width
        height: root.model.cardSize.height

        BehindWindowBlur {
            anchors.fill: parent
            radius: 20
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: root.model.cardFill
        }
        // The hairline lies just inside the edge.
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: "transparent"
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.18)
        }

        Row {
            x: 14
            y: 14
            height: card.height - 28
            spacing: 18

            Item {
                id: phone
                objectName: "phone"
                width: root.model.phoneSize.width
                height: root.model.phoneSize.height
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    id: drawn
                    anchors.fill: parent
                    layer.enabled: true
                    layer.effect: DropShadow {
                        transparentBorder: true
                        verticalOffset: 10
                        radius: 12
                        samples: 25
                        color: Qt.rgba(0, 0, 0, 0.4)
                    }

                    Rectangle {
                        x: -1.5
                        y: -1.5
                        width: phone.width + 3
                        height: phone.height + 3
                        radius: root.model.bodyRadius
                        color: root.model.phoneBody
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: root.model.glassRadius
                        color: root.model.glass
                    }
                    Item {
                        id: screen
                        objectName: "phoneScreen"
                        x: root.model.screenInset
                        y: root.model.screenInset
                        width: phone.width - 2 * root.model.screenInset
                        height: phone.height - 2 * root.model.screenInset

                        Rectangle {
                            id: screenShape
                            anchors.fill: parent
                            radius: root.model.screenRadius
                            color: "black"
                        }
                        FrameItem {
                            id: picture
                            objectName: "phonePicture"
                            anchors.fill: parent
                            source: root.model.screen
                            fillMode: FrameItem.Fill
                            visible: false
                        }
                        OpacityMask {
                            anchors.fill: parent
                            source: picture
                            maskSource: screenShape
                            visible: root.model.hasPicture
                        }
                    }
                    Rectangle {
                        width: root.model.islandSize.width
                        height: root.model.islandSize.height
                        radius: height / 2
                        color: "black"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: root.model.islandTop
                    }
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0

                Kivo4Text {
                    objectName: "phoneName"
                    role: root.roles.buttonBig
                    color: root.palette.ink
                    text: root.model.name
                    maximumLineCount: 1
                }
                Item {
                    width: statusRow.width
                    height: statusRow.height + 14

                    Row {
                        id: statusRow
                        y: 7
                        spacing: 5

                        Item {
                            visible: root.model.recording
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            Rectangle {
                                x: 2
                                y: 2
                                width: 14
                                height: 14
                                radius: 7
                                color: "transparent"
                                border.width: 2
                                border.color: Qt.rgba(1, 1, 1, 0.95)
                            }
                            Rectangle {
                                x: 4
                                y: 4
                                width: 10
                                height: 10
                                radius: 5
                                color: root.palette.red
                            }
                        }
                        Kivo4Icon {
                            visible: !root.model.recording
                            glyph: "check"
                            size: 9
                            stroke: 3
                            color: root.palette.green
                            width: 9
                            height: 9
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Kivo4Text {
                            objectName: "phoneStatus"
                            role: root.roles.buttonSmall
                            color: root.model.recording ? root.palette.red : root.palette.green
                            text: root.model.status
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                Kivo4Text {
                    objectName: "phoneHint"
                    role: root.roles.deviceName
                    color: root.palette.ink2
                    text: root.model.hint
                }
            }
        }
    }
}
