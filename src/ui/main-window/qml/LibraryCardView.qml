import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.MainWindow
import Qt5Compat.GraphicalEffects

// One kivo of the grid: its picture with badges and scrub line, its title, made-at line
// and first note. It only reports the pointer and clicks; the model keeps the state.
Item {
    id: root

    required property QtObject library
    required property var card
    property bool selected: false
    // The kivo id whose picture is in flight between the grid and the editor: while it is
    // this card's, the flying proxy stands for the picture, which steps aside.
    property string flight: ""
    // False while the card waits in the grid's pool of spare cards or stands empty: it
    // then asks for nothing and answers to no name.
    property bool active: true
    signal select

    readonly property Item picture: frame

    readonly property string kivoID: card ? card.id : ""
    // None while the card is let go after its kivo left the library.
    readonly property QtObject state: library.cardState(kivoID)
    readonly property var palette: Kivo4Style.palette
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]

    implicitHeight: column.implicitHeight
    opacity: root.library.openingID === root.kivoID ? 0.6 : 1
    objectName: active && kivoID !== "" ? "card:" + kivoID : ""

    Accessible.role: Accessible.Button
    Accessible.name: card ? card.title + ", " + card.made : ""
    Accessible.description: "Double-click to open"
    Accessible.selectable: true
    Accessible.selected: root.selected

    // The kivo whose poster and length this card asked for; a recycled card gives up its
    // last kivo's load when it takes another.
    property string asked: ""
    function ask() {
        const id = active ? kivoID : ""
        if (id === asked)
            return
        if (asked !== "")
            library.cancelExtras(asked)
        asked = id
        if (id !== "")
            library.loadExtras(id)
    }
    onKivoIDChanged: ask()
    onActiveChanged: ask()
    Component.onCompleted: ask()
    Component.onDestruction: {
        if (asked !== "" && library)
            library.cancelExtras(asked)
    }

    Column {
        id: column
        width: root.width
        spacing: 0

        Item {
            id: frame
            objectName: "picture"
            opacity: root.flight === root.kivoID ? 0 : 1
            width: parent.width
            height: Math.round(width * 9 / 16)

            LibraryShadow {
                anchors.fill: parent
                radius: 10
                color: Kivo4Style.shadows.thumbnail.color
                offsetY: Kivo4Style.shadows.thumbnail.y
                blur: Kivo4Style.shadows.thumbnail.radius
            }
            Item {
                id: picture
                anchors.fill: parent

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: root.palette.thumbnailGround
                }
                LibraryPicture {
                    anchors.fill: parent
                    radius: 10
                    image: root.state ? root.state.picture : null
                }
                // The line runs the picture's whole height, cut by its rounded corners; made
                // only while the pointer is on the picture.
                Loader {
                    anchors.fill: parent
                    active: !!root.state && root.state.fraction >= 0
                    sourceComponent: Item {
                        Rectangle {
                            id: scrubMask
                            anchors.fill: parent
                            radius: 10
                            visible: false
                        }
                        Item {
                            anchors.fill: parent
                            layer.enabled: true
                            layer.effect: OpacityMask {
                                maskSource: scrubMask
                            }
                            Kivo4ShadowRect {
                                objectName: "scrubLine"
                                width: 2
                                height: parent.height
                                x: parent.width * Math.max(0, root.state.fraction) - 1
                                color: Qt.rgba(1, 1, 1, 0.9)
                                shadow: Kivo4Style.shadows.scrubLine
                            }
                        }
                    }
                }
                Row {
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    spacing: 6
                    LibraryBadge {
                        visible: !!root.card && root.card.shapeLabel !== ""
                        text: root.card ? root.card.shapeLabel : ""
                    }
                    LibraryBadge {
                        visible: !!root.card && !root.card.isEditable
                        text: "Plays as it was"
                    }
                }
                LibraryBadge {
                    objectName: "durationBadge"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    visible: !!root.state && root.state.duration !== ""
                    text: root.state ? root.state.duration : ""
                }
            }
            Rectangle {
                objectName: "ring"
                anchors.fill: parent
                anchors.margins: root.selected ? -3 : 0
                radius: root.selected ? 13 : 10
                color: "transparent"
                border.width: root.selected ? 3 : 0.5
                border.color: root.selected ? root.palette.blue : root.palette.thumbnailHairline
                // Selecting grows the blue ring out of the hairline, with the system's
                // ease-out over 0.15 s; deselecting shrinks it back.
                Behavior on anchors.margins {
                    NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut }
                }
                Behavior on radius {
                    NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut }
                }
                Behavior on border.width {
                    NumberAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut }
                }
                Behavior on border.color {
                    ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut }
                }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onPositionChanged: mouse => root.library.hover(root.kivoID, mouse.x / Math.max(width, 1))
                onExited: root.library.hover(root.kivoID, -1)
            }
        }
        Kivo4Text {
            topPadding: 9
            width: parent.width
            text: root.card ? root.card.title : ""
            role: Kivo4Style.text.libraryCardTitle
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Kivo4Text {
            topPadding: 2
            width: parent.width
            text: root.card ? root.card.made : ""
            role: Kivo4Style.text.libraryCardDetail
            color: root.palette.ink2
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Kivo4Text {
            id: note
            visible: !!root.card && root.card.note !== ""
            width: parent.width
            text: root.card ? root.card.note : ""
            // 11 pixels in the detail role's weight.
            role: Object.assign({}, Kivo4Style.text.libraryCardDetail,
                                { "pixelSize": 11, "pointSize": Kivo4Style.text.libraryCardDetail.pointSize * 11 / 12 })
            color: root.palette.orange
            opacity: 0.9
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2

            HoverHandler {
                id: noteHover
            }
            ToolTip.visible: noteHover.hovered && !!root.card && root.card.noteTip !== ""
            ToolTip.text: root.card ? root.card.noteTip : ""
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: root.select()
        onDoubleClicked: {
            root.select()
            root.library.openCard(root.kivoID)
        }
    }
}
