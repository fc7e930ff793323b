import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Kivo.Design
import Kivo.MainWindow

// The main window: the library, the open kivo's editor or its playback-only pane under
// one 52-point top bar, and a toast for the opening's steps and for sentences. Everything
// comes from `model`.
Item {
    id: root

    required property QtObject model
    property url editorPaneUrl
    property url editorToolbarUrl
    property string windowTitle
    property var menuBar: null

    readonly property bool inLibrary: model.mode === "library"
    readonly property real menuHeight: menuBar ? 26 : 0

    ProtoWindowBackground {
        anchors.fill: parent
        ground: Kivo4Style.palette.window
    }
    TrafficLightPlacer {
        origin: Qt.point(20, 19)
    }

    // The app's menus along the top.
    Row {
        id: menus
        visible: root.menuBar !== null
        x: 8
        height: root.menuHeight
        spacing: 4
        Repeater {
            model: root.menuBar ? root.menuBar.titles : []
            delegate: Item {
                width: label.implicitWidth + 16
                height: menus.height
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

    Item {
        id: content
        anchors.fill: parent
        anchors.topMargin: root.menuHeight

        LibraryGrid {
            id: grid
            objectName: "library"
            anchors.fill: parent
            anchors.topMargin: 52
            model: root.model
            visible: opacity > 0
            opacity: root.inLibrary ? 1 : 0
            scale: root.inLibrary ? 1 : 0.97
            Behavior on opacity {
                NumberAnimation {
                    duration: PrototypeSpring.sheet.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                }
            }
            Behavior on scale {
                NumberAnimation {
                    duration: PrototypeSpring.sheet.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                }
            }
        }
        // Coming back from a kivo shows no card selected.
        Connections {
            target: root.model
            function onModeChanged() {
                if (!root.inLibrary)
                    grid.selected = ""
            }
        }

        // The editor's pane under the top bar: loaded from one address, with the open editor.
        Loader {
            id: editorPane
            objectName: "editorPane"
            anchors.fill: parent
            anchors.topMargin: 52
            readonly property QtObject editor: root.model.editor
            onEditorChanged: {
                if (editor)
                    setSource(root.editorPaneUrl, { "editor": editor })
                else
                    source = ""
            }
        }
        Connections {
            target: editorPane.item
            ignoreUnknownSignals: true
            function onBack() {
                root.model.back()
            }
        }

        Loader {
            id: playbackPane
            objectName: "playbackPane"
            anchors.fill: parent
            anchors.topMargin: 52
            active: root.model.playback !== null
            sourceComponent: PlaybackOnlyPane {
                pane: root.model.playback
            }
        }

        // The top bar.
        Item {
            id: topBar
            x: 20
            width: parent.width - 20 - 12
            height: 52

            LibraryToolbar {
                anchors.fill: parent
                visible: root.inLibrary
                model: root.model
            }
            Loader {
                id: editorToolbar
                objectName: "editorToolbar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                readonly property QtObject editor: root.model.editor
                onEditorChanged: {
                    if (editor)
                        setSource(root.editorToolbarUrl, { "editor": editor, "canShare": true })
                    else
                        source = ""
                }
            }
            Connections {
                target: editorToolbar.item
                ignoreUnknownSignals: true
                function onBack() {
                    root.model.back()
                }
                function onShare() {
                    root.model.share()
                }
            }
            RowLayout {
                anchors.fill: parent
                visible: root.model.playback !== null
                spacing: 8
                ButtonBody {
                    objectName: "playbackBackButton"
                    implicitWidth: 32
                    implicitHeight: 32
                    corner: 16
                    fill: Kivo4Style.palette.glass
                    hoverFill: Kivo4Style.palette.glassHover
                    glyph: "chevL"
                    Accessible.name: "Back to Kivos"
                    onClicked: root.model.back()
                    HoverHandler {
                        id: backHover
                    }
                    ToolTip.visible: backHover.hovered
                    ToolTip.text: "All kivos"
                }
                Kivo4Text {
                    text: root.model.playback ? root.model.playback.title : ""
                    role: Kivo4Style.text.toolbarTitle
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }

    // The toast: the opening's step, else a sentence for six seconds.
    Rectangle {
        id: toast
        objectName: "toast"
        readonly property string text: root.model.openingStep !== "" ? root.model.openingStep : root.model.toast
        visible: text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.menuHeight + 60
        width: Math.min(toastText.implicitWidth + 32, root.width - 80)
        height: toastText.implicitHeight + 16
        radius: height / 2
        color: Kivo4Style.palette.toast
        border.width: 0.5
        border.color: Kivo4Style.palette.toastHairline

        Kivo4Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.width - 32)
            text: toast.text
            elide: Text.ElideRight
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.model.openingStep === ""
            onClicked: root.model.clearToast("")
        }
        Timer {
            id: toastTimer
            interval: 6000
            property string holding: ""
            onTriggered: root.model.clearToast(holding)
        }
        Connections {
            target: root.model
            function onToastChanged() {
                // An equal sentence does not restart; a new one starts its own six seconds.
                if (root.model.toast !== "" && root.model.toast !== toastTimer.holding) {
                    toastTimer.holding = root.model.toast
                    toastTimer.restart()
                } else if (root.model.toast === "") {
                    toastTimer.holding = ""
                    toastTimer.stop()
                }
            }
        }
    }
}
