import QtQuick
import Kivo.Design
import Kivo.Editor
import Kivo.Panels
import Kivo.Strip

// The whole editor screen of one open kivo: the preview, the transport row, the strip,
// the look panel, the summary line or the selected object's bar, the captions list and
// the voiceover card floating over them while they are open, and the toast over
// everything. Fills its parent;
// `editor` is the open kivo's EditorModel.
Item {
    id: root

    property QtObject editor
    readonly property alias model: pane

    anchors.fill: parent
    focus: true

    EditorPaneModel {
        id: pane
        editor: root.editor
        size: Qt.size(root.width, root.height)
        stripHeight: Math.max(strip.implicitHeight, strip.contentHeight)
        footerHeight: summary.wantedHeight
    }

    EditorPanels {
        id: panels
        editor: root.editor
    }

    // Where the preview stage lies in the window, for the main window's hand-over
    // between a library card and the preview.
    readonly property rect previewAreaInWindow: {
        const at = stage.mapToItem(null, 0, 0)
        // Read so that a move of the pane or the stage updates the rectangle.
        return Qt.rect(at.x + 0 * (root.x + root.y + stage.x + stage.y), at.y, stage.width, stage.height)
    }
    readonly property var toastSpring: EditorSprings.spring(0.46, 0.56)

    Keys.onPressed: event => {
        if (pane.key(event.key, event.modifiers, false))
            event.accepted = true
    }

    PreviewStage {
        id: stage
        objectName: "previewStage"
        x: pane.preview.x
        y: pane.preview.y
        width: pane.preview.width
        height: pane.preview.height
        editor: root.editor
    }

    TransportRow {
        objectName: "transportRow"
        x: pane.transport.x
        y: pane.transport.y
        width: pane.transport.width
        height: pane.transport.height
        editor: root.editor
    }

    StripView {
        id: strip
        objectName: "strip"
        x: pane.strip.x
        y: pane.strip.y
        width: pane.stripWidth
        editor: root.editor
    }

    LookPanel {
        objectName: "lookPanel"
        x: pane.lookPanel.x
        y: pane.lookPanel.y
        width: pane.lookPanel.width
        height: pane.lookPanel.height
        editor: root.editor
    }

    SummaryLine {
        id: summary
        objectName: "summaryLine"
        x: pane.preview.x
        y: root.height - 16 - height
        width: Math.min(implicitWidth, pane.preview.width)
        runs: pane.summaryRuns
        problems: pane.problems
        maxWidth: pane.preview.width
        room: root.height - 16 - (strip.y + strip.height)
        enabled: !pane.hasObject
        opacity: pane.hasObject ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    // A new bar for every selected object, so its hover starts afresh.
    Loader {
        id: objectBar
        objectName: "objectBarSlot"
        active: false
        x: pane.objectBarOrigin.x
        y: pane.objectBarOrigin.y
        property string shownID: ""
        sourceComponent: ObjectBar {
            id: bar
            objectName: "objectBar"
            editor: root.editor
            onImplicitWidthChanged: pane.objectBarWidth = implicitWidth
            Component.onCompleted: pane.objectBarWidth = implicitWidth
            // It rises 6 points into place sharpening and growing, and leaves fading,
            // blurring and shrinking where it stands, taking no clicks meanwhile.
            FocusModifier {
                id: barFocus
                objectName: "focus"
                target: bar
                entering: [0, 9, 6, 0.96]
                leavingTo: [0, 7, 0, 0.96]
                onGone: objectBar.gone()
            }
            function leave() {
                enabled = false
                barFocus.leave()
            }
        }
        function gone() {
            if (shownID === "")
                active = false
        }
        function refresh() {
            if (!pane.hasObject) {
                // A bar already leaving goes when its animation ends.
                if (shownID !== "") {
                    if (active && item)
                        item.leave()
                    else
                        active = false
                    shownID = ""
                }
            } else if (pane.objectID !== shownID) {
                active = false
                shownID = pane.objectID
                active = true
            }
        }
    }

    // The list is as tall as its lines need within its frame, hanging from the frame's top.
    FloatingRoom {
        id: captionsRoom
        objectName: "captionsRoom"
        shown: pane.captionsOpen && panels.captionsList !== null
        lift: 8
        x: pane.captionsFrame.x
        y: pane.captionsFrame.y
        width: pane.captionsFrame.width
        content: CaptionsList {
            objectName: "captionsList"
            model: panels.captionsList
        }
    }
    Binding {
        target: panels.captionsList
        when: panels.captionsList !== null
        property: "maxHeight"
        value: pane.captionsFrame.height
    }

    FloatingRoom {
        id: voiceoverRoom
        objectName: "voiceoverRoom"
        shown: pane.voiceoverShown && panels.voiceoverCard !== null
        lift: 10
        x: pane.voiceoverCard.x
        y: pane.voiceoverCard.y
        width: pane.voiceoverCard.width
        content: VoiceoverCard {
            objectName: "voiceoverCard"
            model: panels.voiceoverCard
        }
    }

    Loader {
        id: toast
        objectName: "toastSlot"
        property int serial: -1
        active: false
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        // The text on show: a leaving pill keeps its words.
        property string shownText: ""
        sourceComponent: ToastPill {
            id: pill
            objectName: "toast"
            text: toast.shownText
            onTapped: pane.dismissToast()
            // It rises 8 points into place sharpening and growing, and leaves fading,
            // blurring and shrinking where it stands.
            FocusModifier {
                id: pillFocus
                objectName: "focus"
                target: pill
                entering: [0, 9, 8, 0.94]
                leavingTo: [0, 7, 0, 0.94]
                duration: root.toastSpring.duration
                curve: root.toastSpring.bezierCurve
                onGone: toast.gone()
            }
            function leave() {
                enabled = false
                pillFocus.leave()
            }
        }
        function gone() {
            if (pane.toast === "")
                active = false
        }
        // A new serial makes a new pill, even for the same text.
        function refresh() {
            if (pane.toast === "") {
                // A pill already leaving goes when its animation ends.
                if (serial !== -1) {
                    if (active && item)
                        item.leave()
                    else
                        active = false
                    serial = -1
                }
            } else if (pane.toastSerial !== serial) {
                serial = pane.toastSerial
                shownText = pane.toast
                active = false
                active = true
            } else {
                shownText = pane.toast
            }
        }
    }

    Connections {
        target: pane
        function onChanged() {
            objectBar.refresh()
            toast.refresh()
        }
    }
    Component.onCompleted: {
        objectBar.refresh()
        toast.refresh()
    }
}
