import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo.Design

// What's New: a header that greets an update or introduces the list, every release
// note newest first, and a footer with the version and Done. Everything comes from
// `model`.
Item {
    id: root

    required property QtObject model
    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    readonly property var look: model.look

    implicitWidth: 520
    implicitHeight: 620
    focus: true

    Keys.onReturnPressed: root.model.done()
    Keys.onEnterPressed: root.model.done()

    Rectangle {
        anchors.fill: parent
        color: root.look.windowBG
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 18
            Layout.bottomMargin: 14
            spacing: 3
            Kivo4Text {
                objectName: "title"
                Layout.fillWidth: true
                text: root.model.title
                role: root.look.title
                color: root.look.textPrimary
            }
            Kivo4Text {
                objectName: "subtitle"
                Layout.fillWidth: true
                text: root.model.subtitle
                role: root.look.subtitle
                color: root.look.textSecondary
                wrapMode: Text.WordWrap
            }
        }

        Hairline {}

        ScrollView {
            id: scroller
            objectName: "list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scroller.availableWidth - 44
                x: 22
                spacing: 0
                Repeater {
                    model: root.model.entries
                    delegate: ColumnLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        Hairline {
                            visible: index > 0
                        }
                        ReleaseNotes {
                            Layout.fillWidth: true
                            entry: modelData
                        }
                    }
                }
                Item {
                    Layout.preferredHeight: 14
                }
            }
        }

        Hairline {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10
            Kivo4Text {
                objectName: "footer"
                Layout.alignment: Qt.AlignVCenter
                text: root.model.footer
                role: root.look.footer
                color: root.look.textTertiary
            }
            Item {
                Layout.fillWidth: true
            }
            ProtoButton {
                objectName: "doneButton"
                Layout.alignment: Qt.AlignVCenter
                text: "Done"
                kind: "primary"
                fill: root.look.accent
                hoverFill: Qt.lighter(root.look.accent, 1.08)
                onClicked: root.model.done()
            }
        }
    }

    component Hairline: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.look.hairline
    }

    // One release: version, the "Latest" badge on the newest, the date, the headline and
    // its points.
    component ReleaseNotes: ColumnLayout {
        property var entry
        spacing: 7

        Item {
            Layout.preferredHeight: 7
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 7
            Kivo4Text {
                Layout.alignment: Qt.AlignBaseline
                text: entry.version
                role: root.look.version
                color: root.look.textPrimary
            }
            Item {
                visible: entry.isLatest
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: badge.implicitWidth + 10
                implicitHeight: 14
                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(root.look.accent.r, root.look.accent.g, root.look.accent.b, 0.45)
                }
                Kivo4Text {
                    id: badge
                    anchors.centerIn: parent
                    text: "Latest"
                    font.capitalization: Font.AllUppercase
                    role: root.look.badge
                    color: root.look.accent
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 6
            }
            Kivo4Text {
                Layout.alignment: Qt.AlignBaseline
                text: entry.date
                role: root.look.date
                color: root.look.textTertiary
            }
        }
        Kivo4Text {
            Layout.fillWidth: true
            text: entry.headline
            role: root.look.headline
            color: root.look.textPrimary
            wrapMode: Text.WordWrap
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5
            Repeater {
                model: entry.points
                delegate: RowLayout {
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Kivo4Text {
                        Layout.alignment: Qt.AlignTop
                        text: "•"
                        role: root.look.bullet
                        color: root.look.textTertiary
                    }
                    Kivo4Text {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: modelData
                        role: root.look.point
                        color: root.look.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
        Item {
            Layout.preferredHeight: 7
        }
    }
}
