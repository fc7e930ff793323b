import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo.Design

// The updater's window: the offer with its release notes, the download's progress, the
// install and relaunch, up to date, or a failure. Everything comes from `model`.
Item {
    id: root

    required property QtObject model
    readonly property var look: model.look

    implicitWidth: 540
    implicitHeight: 380
    focus: true

    Keys.onReturnPressed: root.model.pressDefault()
    Keys.onEnterPressed: root.model.pressDefault()

    Rectangle {
        anchors.fill: parent
        color: root.look.windowBG
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Kivo4IconArt {
            Layout.alignment: Qt.AlignTop
            size: 56
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 0
            spacing: 8

            Kivo4Text {
                objectName: "heading"
                Layout.fillWidth: true
                text: root.model.heading
                role: root.look.title
                color: root.look.textPrimary
                wrapMode: Text.WordWrap
            }
            Kivo4Text {
                objectName: "detail"
                Layout.fillWidth: true
                text: root.model.detail
                role: root.look.body
                color: root.look.textSecondary
                wrapMode: Text.WordWrap
            }

            // The offer's release notes, as the feed wrote them (plain text).
            Rectangle {
                visible: root.model.phase === "offer"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 4
                color: "transparent"
                border.width: 1
                border.color: root.look.hairline
                radius: 6
                ScrollView {
                    id: notesScroller
                    anchors.fill: parent
                    anchors.margins: 10
                    clip: true
                    contentWidth: availableWidth
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    Kivo4Text {
                        objectName: "notes"
                        width: notesScroller.availableWidth
                        text: root.model.notes
                        role: root.look.point
                        color: root.look.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }
            }

            // The download's progress: a bar and its amounts.
            ColumnLayout {
                visible: root.model.phase === "downloading" || root.model.phase === "unpacking"
                         || root.model.phase === "installing"
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                Item {
                    objectName: "progressBar"
                    Layout.fillWidth: true
                    implicitHeight: 6
                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: root.look.hairline
                    }
                    Rectangle {
                        width: parent.width * (root.model.progress < 0 ? 1 : root.model.progress)
                        height: parent.height
                        radius: 3
                        color: root.look.accent
                        opacity: root.model.progress < 0 ? 0.45 : 1
                    }
                }
                Kivo4Text {
                    objectName: "progressLine"
                    text: root.model.progressLine
                    role: root.look.footer
                    color: root.look.textTertiary
                }
            }

            Item {
                Layout.fillHeight: true
                visible: root.model.phase !== "offer"
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ProtoButton {
                    objectName: "leftButton"
                    visible: root.model.leftButton !== ""
                    text: root.model.leftButton
                    onClicked: root.model.pressLeft()
                }
                Item {
                    Layout.fillWidth: true
                }
                ProtoButton {
                    objectName: "middleButton"
                    visible: root.model.middleButton !== ""
                    text: root.model.middleButton
                    onClicked: root.model.pressMiddle()
                }
                ProtoButton {
                    objectName: "defaultButton"
                    visible: root.model.defaultButton !== ""
                    text: root.model.defaultButton
                    kind: "primary"
                    fill: root.look.accent
                    hoverFill: Qt.lighter(root.look.accent, 1.08)
                    onClicked: root.model.pressDefault()
                }
            }
        }
    }
}
