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

    // The pane area. A new tab brings a new pane rather than updating the old one: the
    // new pane fades in rising from 4 points below while the old one fades out sinking 4,
    // both on the kit's sheet spring (0.42 s, damping 0.86), as the tab buttons change.
    Item {
        id: paneBox
        anchors.top: bar.bottom
        anchors.topMargin: 2
        x: 20
        width: parent.width - 40
        // The window takes the height of the pane that comes, at once.
        implicitHeight: shown ? shown.implicitHeight : 0

        property PaneSlot shown: null

        function show(tab) {
            if (shown && shown.tab === tab)
                return
            const first = !shown
            if (shown)
                shown.leave()
            shown = paneSlot.createObject(paneBox, { "tab": tab, "presence": first ? 1 : 0 })
            if (!first)
                shown.enter()
        }
    }
    Connections {
        target: root.model
        function onTabChanged() { paneBox.show(root.model.tab) }
    }
    Component.onCompleted: paneBox.show(root.model.tab)
    Component {
        id: paneSlot
        PaneSlot {}
    }

    component PaneSlot: Item {
        id: slot

        property string tab
        // 1 in place, 0 gone: faint and 4 points low.
        property real presence: 1
        property bool leaving: false

        objectName: "pane." + tab
        width: paneBox.width
        implicitHeight: loader.item ? loader.item.implicitHeight : 0
        height: implicitHeight
        opacity: Math.min(1, Math.max(0, presence))
        transform: Translate { y: 4 * (1 - slot.presence) }

        function enter() { fade.to = 1; fade.restart() }
        function leave() { leaving = true; fade.to = 0; fade.restart() }

        Loader {
            id: loader
            width: parent.width
            sourceComponent: slot.tab === "recording" ? recordingPane : slot.tab === "files" ? filesPane : generalPane
        }
        // A leaving pane takes no clicks or hovers of its own.
        MouseArea {
            anchors.fill: parent
            visible: slot.leaving
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
        NumberAnimation {
            id: fade
            target: slot
            property: "presence"
            duration: PrototypeSpring.sheet.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
            onFinished: {
                if (slot.leaving) {
                    slot.visible = false
                    slot.destroy()
                }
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
