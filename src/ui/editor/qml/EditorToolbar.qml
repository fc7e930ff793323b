import QtQuick
import Kivo.Design
import Kivo.Editor

// The top bar of the open kivo: back to the library, the title with its meta line,
// undo, and Share when the window offers sharing. The main window places it.
Item {
    id: root

    property QtObject editor
    property bool canShare: false
    signal back
    signal share

    implicitHeight: 32

    EditorToolbarModel {
        id: toolbar
        editor: root.editor
    }

    GlassButton {
        id: backButton
        objectName: "backButton"
        anchors.verticalCenter: parent.verticalCenter
        icon: true
        glyph: "chevL"
        glyphSize: 15
        glyphStroke: 2.4
        help: "All kivos"
        accessibleName: "Back to Kivos"
        onClicked: root.back()
    }
    Column {
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Kivo4Text {
            objectName: "toolbarTitle"
            width: parent.width
            height: Kivo4Style.text.toolbarTitle.lineHeight
            role: Kivo4Style.text.toolbarTitle
            elide: Text.ElideRight
            maximumLineCount: 1
            text: toolbar.title
        }
        Kivo4Text {
            objectName: "toolbarMeta"
            width: parent.width
            height: Kivo4Style.text.toolbarSubtitle.lineHeight
            role: Kivo4Style.text.toolbarSubtitle
            color: Kivo4Style.palette.ink2
            elide: Text.ElideRight
            maximumLineCount: 1
            text: toolbar.meta
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        GlassButton {
            objectName: "undoButton"
            icon: true
            glyph: "undo"
            glyphSize: 15
            glyphStroke: 2
            help: "Undo (Ctrl+Z)"
            accessibleName: "Undo"
            onClicked: toolbar.undo()
        }
        GlassButton {
            objectName: "shareButton"
            visible: root.canShare
            kind: "primary"
            glyph: "share"
            glyphSize: 14
            glyphStroke: 2
            text: "Share"
            onClicked: root.share()
        }
    }
}
