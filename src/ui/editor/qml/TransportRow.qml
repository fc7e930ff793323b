import QtQuick
import Kivo.Design
import Kivo.Editor

// The 36-point band under the preview: the play/pause disc and the time readout, then
// voiceover and captions in the middle and zoom, cut and blur at the right end.
Item {
    id: root

    property QtObject editor
    readonly property alias model: row

    TransportRowModel {
        id: row
        editor: root.editor
    }

    Row {
        id: transport
        anchors.verticalCenter: parent.verticalCenter
        spacing: 11
        PlayPauseDisc {
            objectName: "playPause"
            anchors.verticalCenter: parent.verticalCenter
            playing: row.isPlaying
            onClicked: row.playPause()
        }
        // The kit's digits are tabular, but a text also counts a last glyph's overhang
        // past its advance (the 4's), which would nudge what follows as the time runs:
        // the readout lays out by advances alone.
        Row {
            objectName: "timeReadout"
            anchors.verticalCenter: parent.verticalCenter
            Kivo4Text {
                id: timeNow
                objectName: "timeNow"
                width: nowAdvance.advanceWidth
                role: Kivo4Style.text.timeNow
                color: "white"
                text: row.timeNow
            }
            Kivo4Text {
                id: timeLength
                objectName: "timeLength"
                width: lengthAdvance.advanceWidth
                anchors.baseline: timeNow.baseline
                role: Kivo4Style.text.time
                color: Kivo4Style.palette.ink2
                text: " / " + row.timeLength
            }
        }
    }

    TextMetrics {
        id: nowAdvance
        font: timeNow.font
        text: timeNow.text
    }
    TextMetrics {
        id: lengthAdvance
        font: timeLength.font
        text: timeLength.text
    }

    readonly property real transportEnd: Math.max(190, transport.implicitWidth) + 10
    readonly property real rightStart: width - right.implicitWidth - 10
    // On a narrow row the middle group may touch its neighbours, never lie over them: it
    // narrows to the room between them, the captions title (the one that grows) first.
    readonly property real middleRoom: Math.max(0, rightStart - transportEnd)

    Item {
        id: middle
        readonly property real spacing: 6
        readonly property real wanted: voiceover.implicitWidth + spacing + captions.implicitWidth
        readonly property real excess: Math.max(0, wanted - root.middleRoom)
        // Past this a pill shows its icon alone.
        readonly property real captionsLeast: Math.min(captions.implicitWidth, 24 + captions.glyphSize)
        readonly property real voiceoverLeast: Math.min(voiceover.implicitWidth, 24 + voiceover.glyphSize)
        readonly property real captionsGives: Math.min(excess, captions.implicitWidth - captionsLeast)
        x: root.transportEnd + Math.max(0, (root.middleRoom - width) / 2)
        width: Math.min(wanted, root.middleRoom)
        height: Math.max(voiceover.height, captions.height)
        anchors.verticalCenter: parent.verticalCenter
        // What even icons alone cannot fit is cut at the room's edge.
        clip: voiceover.width + spacing + captions.width > width + 0.5
        PillButton {
            id: voiceover
            objectName: "voiceoverButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(middle.voiceoverLeast, implicitWidth - (middle.excess - middle.captionsGives))
            glyph: "mic"
            glyphSize: 14
            glyphStroke: 2
            text: "Voiceover"
            help: row.voiceoverHelp
            onClicked: row.voiceover()
        }
        PillButton {
            id: captions
            objectName: "captionsButton"
            x: voiceover.width + middle.spacing
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth - middle.captionsGives
            on: row.captionsOn
            glyph: "cc"
            glyphSize: 15
            glyphStroke: 1.9
            text: row.captionsTitle
            help: "Captions, written on this computer"
            onClicked: row.captions()
        }
    }

    Row {
        id: right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        PillButton {
            objectName: "zoomButton"
            glyph: "zoomIn"
            glyphOpacity: 0.9
            text: "Zoom"
            help: "Add a zoom at the playhead"
            onClicked: row.addZoom()
        }
        PillButton {
            objectName: "cutButton"
            glyph: "scissors"
            glyphOpacity: 0.9
            text: "Cut"
            help: "Cut the kivo in two at the playhead"
            onClicked: row.cut()
        }
        PillButton {
            objectName: "blurButton"
            glyph: "blurG"
            glyphStroke: 1.9
            glyphOpacity: 0.9
            text: "Blur"
            help: "Blur a region from the playhead"
            onClicked: row.addBlur()
        }
    }
}
