import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.MainWindow

// A kivo that plays as it was: its movie, a play/pause button and its notes.
Item {
    id: root

    required property QtObject pane

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PlayerSurface {
                id: surface
                objectName: "playbackSurface"
                anchors.fill: parent
                player: root.pane ? root.pane.frames : null
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: surface.width
                        height: surface.height
                        radius: 10
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ButtonBody {
                id: toggle
                objectName: "playPauseButton"
                readonly property bool playing: root.pane ? root.pane.isPlaying : false
                implicitWidth: 44
                implicitHeight: 32
                corner: 8
                glyph: playing ? "pause" : "play"
                Accessible.name: playing ? "Pause" : "Play"
                onClicked: root.pane.toggle()
            }
            ColumnLayout {
                spacing: 3
                Repeater {
                    model: root.pane ? root.pane.notes : []
                    Kivo4Text {
                        text: modelData
                        role: Kivo4Style.text.libraryCardDetail
                        color: Kivo4Style.palette.ink2
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
