import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.Editor

// The editor's side card: the look of the open kivo in four sections (shape, what is
// drawn on the video, backdrop, motion), the saved looks and the way to save one, and
// the panel's own toast at its top edge. Always dark.
Item {
    id: root

    property QtObject editor
    readonly property alias model: lookModel

    LookPanelViewModel {
        id: lookModel
        editor: root.editor
    }

    implicitWidth: 284

    readonly property var toastSpring: EditorSprings.spring(0.42, 0.86)
    readonly property var chipSpring: EditorSprings.spring(0.46, 0.56)
    readonly property var namingSpring: EditorSprings.spring(0.46, 0.84)

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Kivo4Style.palette.lookPanel
        border.width: 0.5
        border.color: Kivo4Style.palette.lookPanelHairline
    }

    Row {
        id: header
        x: 16
        y: 13
        height: 36.7 - 13
        spacing: 8
        Kivo4Text {
            id: lookTitle
            role: Kivo4Style.text.lookTitle
            text: "Look"
        }
        Kivo4Text {
            anchors.baseline: lookTitle.baseline
            role: Kivo4Style.text.lookSubtitle
            color: Kivo4Style.palette.ink3
            text: "This kivo"
        }
    }

    Flickable {
        id: sectionsArea
        objectName: "lookSections"
        y: 36.7
        width: root.width
        height: Math.max(0, root.height - 36.7 - footer.height)
        contentHeight: sections.implicitHeight + 6
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: sections
            x: 12
            width: root.width - 24
            spacing: 7

            SectionTitle { text: "Shape"; drop: 0.5 }
            ShapePicker {
                width: sections.width
                panel: lookModel
            }

            SectionTitle { text: "On the video" }
            Group {
                // Counted, not listed, so that a change of value keeps the rows.
                Repeater {
                    model: 5
                    delegate: SwitchRow {
                        required property int index
                        row: lookModel.videoSwitches[index] || ({})
                        separated: index > 0
                    }
                }
            }

            SectionTitle { text: "Backdrop" }
            Column {
                spacing: 0
                width: sections.width
                Row {
                    objectName: "swatches"
                    topPadding: 1
                    leftPadding: 2
                    bottomPadding: 9
                    rightPadding: 2
                    spacing: 6
                    Repeater {
                        model: 7
                        delegate: BackdropSwatch {
                            required property int index
                            readonly property var entry: lookModel.backdrops[index] || ({})
                            objectName: "swatch-" + (entry.id || "")
                            backdrop: entry.id || ""
                            name: entry.name || ""
                            selected: entry.selected || false
                            wallpaperPath: lookModel.wallpaperPath
                            onClicked: lookModel.choose(entry.id)
                        }
                    }
                }
                Group {
                    Repeater {
                        model: 3
                        delegate: SliderRow {
                            required property int index
                            row: lookModel.backdropSliders[index] || ({})
                        }
                    }
                }
            }

            SectionTitle { text: "Motion"; drop: 0.5 }
            Group {
                Repeater {
                    model: 2
                    delegate: SliderRow {
                        required property int index
                        row: lookModel.motionSliders[index] || ({})
                    }
                }
                SwitchRow {
                    row: lookModel.deadAirSwitch
                    separated: false
                }
            }
        }
    }

    Item {
        id: footer
        y: root.height - height
        width: root.width
        height: footerColumn.implicitHeight + 8 + 11

        Rectangle {
            y: -0.5
            width: parent.width
            height: 0.5
            color: Kivo4Style.palette.lookFootLine
        }
        Column {
            id: footerColumn
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 7

            Flickable {
                objectName: "savedLooks"
                visible: lookModel.savedLookNames.length > 0 || chips.count > 0
                width: parent.width
                height: 24
                contentWidth: chips.contentWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Chips come and go fading and growing from 0.8 about their centres; a
                // look saved anew under its name slides to the end.
                ListView {
                    id: chips
                    objectName: "chips"
                    orientation: ListView.Horizontal
                    interactive: false
                    width: Math.max(contentWidth, 1)
                    height: 24
                    spacing: 6
                    model: ListModel { id: chipNames }
                    delegate: Item {
                        id: chipSlot
                        required property string name
                        objectName: "chipSlot-" + name
                        width: chip.implicitWidth
                        height: 24
                        SavedLookChip {
                            id: chip
                            objectName: "chip-" + chipSlot.name
                            name: chipSlot.name
                            enabled: lookModel.savedLookNames.indexOf(chipSlot.name) >= 0
                            onClicked: lookModel.apply(chipSlot.name)
                        }
                    }
                    add: Transition {
                        ChipMotion { property: "opacity"; from: 0; to: 1 }
                        ChipMotion { property: "scale"; from: 0.8; to: 1 }
                    }
                    remove: Transition {
                        ChipMotion { property: "opacity"; to: 0 }
                        ChipMotion { property: "scale"; to: 0.8 }
                    }
                    displaced: Transition {
                        ChipMotion { property: "x" }
                    }
                    move: Transition {
                        ChipMotion { property: "x" }
                    }
                    function follow() {
                        const names = lookModel.savedLookNames
                        for (let i = chipNames.count - 1; i >= 0; --i) {
                            if (names.indexOf(chipNames.get(i).name) < 0)
                                chipNames.remove(i)
                        }
                        for (let i = 0; i < names.length; ++i) {
                            if (i < chipNames.count && chipNames.get(i).name === names[i])
                                continue
                            let at = -1
                            for (let j = i + 1; j < chipNames.count; ++j) {
                                if (chipNames.get(j).name === names[i])
                                    at = j
                            }
                            if (at >= 0)
                                chipNames.move(at, i, 1)
                            else
                                chipNames.insert(i, { name: names[i] })
                        }
                    }
                    Component.onCompleted: follow()
                    Connections {
                        target: lookModel
                        function onChanged() { chips.follow() }
                    }
                }
            }
            // The name field or the save button, one fading into the other; the field
            // comes in from 4 points below and leaves the same way.
            Item {
                id: naming
                objectName: "naming"
                width: parent.width
                height: lookModel.isNaming && nameField.item ? nameField.item.implicitHeight : 34
                // 0 the save button, 1 the name field.
                property real presence: lookModel.isNaming ? 1 : 0
                Behavior on presence {
                    NumberAnimation {
                        duration: root.namingSpring.duration
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: root.namingSpring.bezierCurve
                    }
                }
                // A new field for every naming, so it starts focused with its own state.
                Loader {
                    id: nameField
                    objectName: "nameFieldSlot"
                    active: lookModel.isNaming || naming.presence > 0
                    visible: active
                    enabled: lookModel.isNaming
                    width: parent.width
                    opacity: Math.min(1, Math.max(0, naming.presence))
                    transform: Translate { y: 4 * (1 - naming.presence) }
                    sourceComponent: LookNameField {
                        width: footerColumn.width
                        panel: lookModel
                    }
                }
                Kivo4PressStyle {
                    id: saveLook
                    objectName: "saveThisLook"
                    visible: naming.presence < 1 || !lookModel.isNaming
                    enabled: !lookModel.isNaming
                    opacity: Math.min(1, Math.max(0, 1 - naming.presence))
                    width: parent.width
                    implicitHeight: 34
                    pressScale: 0.97
                    onClicked: lookModel.startNaming()
                    Accessible.role: Accessible.Button
                    Accessible.name: "Save this look"
                    Rectangle {
                        objectName: "saveLookFill"
                        width: saveLook.width
                        height: 34
                        radius: 10
                        color: saveLook.hovered ? Kivo4Style.palette.saveLookHover : Kivo4Style.palette.saveLook
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
                        Row {
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: 1
                            spacing: 7
                            Kivo4Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                glyph: "star"
                                size: 14
                                stroke: 2
                                color: Kivo4Style.palette.ink
                            }
                            Kivo4Text {
                                anchors.verticalCenter: parent.verticalCenter
                                role: Kivo4Style.text.saveLook
                                text: "Save this look"
                            }
                        }
                    }
                }
            }
        }
    }

    // The panel's own messages, over its top edge; gone on a click or 3.2 s after a
    // text first showed.
    // It comes in fading from beyond the panel's top edge and leaves the same way.
    Item {
        id: toast
        objectName: "lookToast"
        readonly property bool shown: lookModel.toast !== ""
        // The words on show: a leaving toast keeps them.
        property string words: ""
        Binding on words {
            when: toast.shown
            value: lookModel.toast
            restoreMode: Binding.RestoreNone
        }
        // 0 gone, 1 in place.
        property real presence: shown ? 1 : 0
        Behavior on presence {
            NumberAnimation {
                duration: root.toastSpring.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.toastSpring.bezierCurve
            }
        }
        x: 10
        y: 8 - (8 + height) * (1 - presence)
        width: root.width - 20
        height: toastText.height + 20
        visible: shown || presence > 0
        opacity: Math.min(1, Math.max(0, presence))
        Kivo4ShadowRect {
            anchors.fill: parent
            radius: 17
            color: Kivo4Style.palette.toast
            shadow: Kivo4Style.shadows.toast
        }
        Rectangle {
            anchors.fill: parent
            radius: 17
            color: "transparent"
            border.width: 0.5
            border.color: Kivo4Style.palette.toastHairline
        }
        Kivo4Text {
            id: toastText
            x: 16
            y: 10
            width: parent.width - 32
            role: Kivo4Style.text.toast
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: toast.words
        }
        MouseArea {
            anchors.fill: parent
            enabled: toast.shown
            onClicked: lookModel.dismissToast()
        }
        Timer {
            id: toastTimer
            property string shown: ""
            interval: 3200
            onTriggered: lookModel.toastExpired(shown)
        }
        Connections {
            target: lookModel
            function onChanged() {
                if (lookModel.toast !== "" && lookModel.toast !== toastTimer.shown) {
                    toastTimer.shown = lookModel.toast
                    toastTimer.restart()
                } else if (lookModel.toast === "") {
                    toastTimer.shown = ""
                    toastTimer.stop()
                }
            }
        }
    }
    Component.onDestruction: lookModel.dismissToast()

    component ChipMotion: NumberAnimation {
        duration: root.chipSpring.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.chipSpring.bezierCurve
    }

    component SectionTitle: Kivo4Text {
        property real drop: 0
        role: Kivo4Style.text.lookSection
        color: Kivo4Style.palette.ink3
        leftPadding: 4
        topPadding: 5 + drop
        bottomPadding: 6 - drop
    }

    component Group: Rectangle {
        default property alias rows: groupColumn.data
        width: sections.width
        height: groupColumn.implicitHeight + 2
        radius: 12
        color: Kivo4Style.palette.lookGroup
        border.width: 0.5
        border.color: Kivo4Style.palette.lookGroupHairline
        Column {
            id: groupColumn
            x: 10
            y: 1
            width: parent.width - 20
        }
    }

    component SwitchRow: Item {
        id: switchRow
        property var row: ({})
        property bool separated: false
        objectName: "switch-" + (row.id || "")
        width: parent ? parent.width : 0
        height: 35
        Rectangle {
            visible: switchRow.separated
            x: 32
            width: parent.width - 32
            height: 0.5
            color: Kivo4Style.palette.rowSeparator
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                radius: 6
                color: switchRow.row.tile ? Kivo4Style.palette[switchRow.row.tile] : "transparent"
                Kivo4Icon {
                    anchors.centerIn: parent
                    glyph: switchRow.row.glyph || ""
                    size: switchRow.row.iconSize || 13
                    stroke: switchRow.row.stroke || 2
                    color: "white"
                }
            }
            Column {
                id: texts
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - 38 - 20
                spacing: 2
                // Moved down 1 and 1.5 without moving the column's layout.
                Kivo4Text {
                    objectName: "rowTitle"
                    transform: Translate { y: 1 }
                    role: Kivo4Style.text.lookRowTitle
                    text: switchRow.row.title || ""
                }
                Kivo4Text {
                    objectName: "rowDetail"
                    transform: Translate { y: 1.5 }
                    width: texts.width
                    role: Kivo4Style.text.lookRowDetail
                    color: Kivo4Style.palette.ink2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: switchRow.row.subtitle || ""
                }
                HoverHandler { id: textHover }
                ToolTip.text: switchRow.row.subtitle || ""
                ToolTip.visible: textHover.hovered && ToolTip.text !== ""
                ToolTip.delay: 600
            }
            Kivo4Switch {
                objectName: "toggle-" + (switchRow.row.id || "")
                anchors.verticalCenter: parent.verticalCenter
                title: switchRow.row.title || ""
                isOn: switchRow.row.on || false
                onSetTo: lookModel.toggle(switchRow.row.id)
            }
        }
    }

    component SliderRow: Item {
        id: sliderRow
        property var row: ({})
        objectName: "slider-" + (row.id || "")
        width: parent ? parent.width : 0
        height: 25
        HoverHandler { id: sliderHover }
        ToolTip.text: row.help || ""
        ToolTip.visible: sliderHover.hovered && ToolTip.text !== ""
        ToolTip.delay: 600
        Row {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10
            Kivo4Text {
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 1.5
                width: 82
                role: Kivo4Style.text.sliderLabel
                color: "white"
                text: sliderRow.row.title || ""
            }
            LookSliderTrack {
                objectName: "track-" + (sliderRow.row.id || "")
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 82 - 10
                title: sliderRow.row.title || ""
                value: sliderRow.row.value || 0
                valueText: sliderRow.row.valueText || ""
                onBegin: lookModel.beginSlide()
                onChange: fraction => lookModel.slide(sliderRow.row.id, fraction)
                onEnd: lookModel.endSlide()
                onNudge: up => lookModel.nudge(sliderRow.row.id, up)
            }
        }
    }
}
