import QtQuick
import QtQuick.Layouts
import Kivo.Design
import Kivo.MainWindow

// The library's top row: the title and count line, the search field, "Go live" when the
// model can go live, and "Record".
RowLayout {
    id: root

    required property QtObject model
    readonly property var palette: Kivo4Style.palette

    spacing: 8

    // The search lets go of the keyboard with the library: the editor's keys must not go
    // into a field nobody sees.
    onVisibleChanged: {
        if (!visible)
            field.focus = false
    }

    ColumnLayout {
        spacing: 2
        Kivo4Text {
            text: "Kivos"
            role: Kivo4Style.text.toolbarTitle
            maximumLineCount: 1
        }
        Kivo4Text {
            objectName: "countLine"
            text: root.model.countLine
            role: Kivo4Style.text.toolbarSubtitle
            color: root.palette.ink2
            maximumLineCount: 1
        }
    }
    Item {
        Layout.fillWidth: true
    }
    Rectangle {
        Layout.preferredWidth: 190
        Layout.preferredHeight: 30
        radius: 15
        color: root.palette.searchField
        border.width: 0.5
        border.color: root.palette.searchFieldHairline

        Kivo4Icon {
            id: glass
            x: 11
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            glyph: "search"
            size: 13
            stroke: 2
            color: root.palette.ink3
        }
        TextInput {
            id: field
            objectName: "searchField"
            anchors.left: glass.right
            anchors.leftMargin: 7
            anchors.right: parent.right
            anchors.rightMargin: 11
            anchors.verticalCenter: parent.verticalCenter
            text: root.model.search
            onTextEdited: root.model.search = text
            color: root.palette.ink
            selectionColor: root.palette.blue
            font.family: Kivo4Style.text.search.family
            font.pixelSize: Kivo4Style.text.search.pixelSize
            clip: true
            Keys.onEscapePressed: focus = false

            Kivo4Text {
                visible: field.text === ""
                text: "Search"
                role: Kivo4Style.text.search
                color: root.palette.ink3
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    ButtonBody {
        objectName: "goLiveButton"
        visible: root.model.canGoLive
        implicitHeight: 32
        padding: 13
        corner: 16
        role: Kivo4Style.text.glassButton
        fill: root.palette.glass
        hoverFill: root.palette.glassHover
        glyph: "live"
        text: "Go live"
        onClicked: root.model.goLive()
    }
    ButtonBody {
        objectName: "recordButton"
        implicitHeight: 32
        padding: 13
        corner: 16
        role: Kivo4Style.text.glassButton
        fill: root.palette.red
        hoverFill: root.palette.redHover
        glyph: "rec"
        text: "Record"
        onClicked: root.model.record()
    }
}
