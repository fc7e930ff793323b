import QtQuick
import QtQuick.Layouts
import Kivo.Design

// The Recording tab: countdown, system sound, desktop icons, quality, captions.
ColumnLayout {
    id: root

    required property QtObject model
    required property QtObject captions

    readonly property var qualityDetails: ({
            "std": "30 fps. Smallest files.",
            "high": "60 fps, sharp text. The right choice for most.",
            "max": "60 fps at full screen size. Bigger files."
        })

    spacing: 0

    SettingsGroup {
        SettingsRow {
            title: "Countdown"
            ProtoSegment {
                objectName: "countdown"
                small: true
                label: "Countdown"
                options: [{ "value": 0, "title": "Off" }, { "value": 3, "title": "3 s" }, { "value": 5, "title": "5 s" }]
                selection: root.model.countdownSeconds
                onPick: value => root.model.countdownSeconds = value
            }
        }
        SettingsSeparator {}
        SettingsToggle {
            objectName: "systemAudio"
            title: "Record the sound your computer plays"
            detail: "On its own track, next to your mic"
            isOn: root.model.systemAudio
            onFlip: value => root.model.systemAudio = value
        }
        SettingsSeparator {}
        SettingsToggle {
            objectName: "hideDesktopIcons"
            title: "Hide desktop icons while recording"
            isOn: root.model.hideDesktopIcons
            onFlip: value => root.model.hideDesktopIcons = value
        }
    }
    SettingsGroup {
        heading: "Quality"
        SettingsRow {
            title: "Recording quality"
            detail: root.qualityDetails[root.model.quality] || ""
            ProtoSegment {
                objectName: "quality"
                small: true
                label: "Recording quality"
                options: [{ "value": "std", "title": "Standard" }, { "value": "high", "title": "High" },
                    { "value": "max", "title": "Maximum" }]
                selection: root.model.quality
                onPick: value => root.model.quality = value
            }
        }
    }
    CaptionsGroup {
        captions: root.captions
    }
}
