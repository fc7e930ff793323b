import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The settings window: its own tab bar at the top, the chosen tab's pane below. It keeps
// no state: the tab is the model's.
Item {
    id: root

    required property QtObject model
    required property QtObject general
    required property QtObject captions

    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property var tabs: [
        { "tab": "general", "name": "General", "glyph": "gear" },
        { "tab": "recording", "name": "Recording", "glyph": "rec" },
        { "tab": "files", "name": "Files", "glyph": "folder" }
    ]
    readonly property string title: tabs.find(t => t.tab === model.tab).name

    implicitWidth: 520
    implicitHeight: bar.height + paneBox.implicitHeight + 2 + 22

    ProtoWindowBackground {
        anchors.fill: parent
        ground: Kivo4Style.palette.smallWindow
    }
    TrafficLightPlacer {
        origin: Qt.point(20, 19)
    }

    Item {
        id: bar
        width: parent.width
        height: 90

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            spacing: 4
            Repeater {
                model: root.tabs
                SettingsTabButton {
                    required property var modelData
                    tab: modelData.tab
                    name: modelData.name
                    glyph: modelData.glyph
                    selected: root.model.tab === modelData.tab
                    onClicked: root.model.tab = modelData.tab
                }
            }
        }
        Kivo4Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 16
            role: Kivo4Style.text.settingsTitle
            text: root.title
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.bottom
            height: 0.5
            color: Kivo4Style.palette.line
            opacity: 0.888888888888889
        }
    }

    Item {
        id: paneBox
        anchors.top: bar.bottom
        anchors.topMargin: 2
        x: 20
        width: parent.width - 40
        implicitHeight: loader.item ? loader.item.implicitHeight : 0

        Loader {
            id: loader
            width: parent.width
            sourceComponent: root.model.tab === "recording" ? recordingPane
                           : root.model.tab === "files" ? filesPane : generalPane
            onLoaded: {
                item.opacity = 0
                item.y = 4
                appear.restart()
            }
        }
        ParallelAnimation {
            id: appear
            // The change of tab rides the kit's sheet spring (0.42 s, damping 0.86).
            NumberAnimation {
                target: loader.item; property: "opacity"; to: 1
                duration: PrototypeSpring.sheet.duration
                easing.type: Easing.BezierSpline; easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
            }
            NumberAnimation {
                target: loader.item; property: "y"; to: 0
                duration: PrototypeSpring.sheet.duration
                easing.type: Easing.BezierSpline; easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
            }
        }
    }

    Component {
        id: generalPane
        GeneralPane { model: root.model; general: root.general }
    }
    Component {
        id: recordingPane
        RecordingPane { model: root.model; captions: root.captions }
    }
    Component {
        id: filesPane
        FilesPane { model: root.model }
    }
}
