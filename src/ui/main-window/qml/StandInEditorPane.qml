import QtQuick
import QtQuick.Layouts
import Kivo.Design
import Kivo.MainWindow

// Stands in for the editor until it comes: the open kivo's name over its preview
// playing, and the way back to the library.
Item {
    id: root

    property QtObject editor: null
    property QtObject player: null
    signal back

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            spacing: 8

            ButtonBody {
                objectName: "editorBackButton"
                implicitWidth: 32
                implicitHeight: 32
                corner: 16
                fill: Kivo4Style.palette.glass
                hoverFill: Kivo4Style.palette.glassHover
                glyph: "chevL"
                Accessible.name: "Back to Kivos"
                onClicked: root.back()
            }
            Kivo4Text {
                objectName: "editorTitle"
                text: root.editor ? root.editor.title : ""
                role: Kivo4Style.text.toolbarTitle
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        PlayerSurface {
            objectName: "editorPreview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            player: root.player ? root.player.frames : null
        }
    }
}
