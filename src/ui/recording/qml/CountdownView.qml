import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Kivo.Design
import Kivo.Recording

// The countdown: a dark disc whose red ring fills a step per number, the number, and a
// caption that says how to cancel; once cancelled, an empty ring and the cancel line.
Item {
    id: root

    property int number: 0
    property int total: 0
    property bool cancelled: false
    // The ring's fill, worked out by the overlay's model.
    property real progress: 0
    readonly property string waitingLine: "Recording in a moment · esc cancels"

    readonly property var palette: Kivo4Style.palette
    readonly property var roles: Kivo4Style.text
    readonly property color ground: Qt.rgba(20 / 255, 20 / 255, 24 / 255, 0.6)

    implicitWidth: 320
    implicitHeight: 220

    // The number as shown, and the one it takes over from: a new number rolls in from
    // above as the old one rolls down and out, counting down, on the view's spring
    // (0.46, 0.56). The first number a new view is given just stands.
    readonly property string numberText: cancelled ? "" : String(number)
    property string leavingText: ""
    property string lastText: ""
    property bool ready: false
    property bool primed: false
    property real roll: 1
    readonly property var numberSpring: RecordingSprings.spring(0.46, 0.56)
    Component.onCompleted: {
        lastText = numberText
        ready = true
    }
    onNumberTextChanged: {
        if (!ready)
            return
        if (primed) {
            leavingText = lastText
            rolling.restart()
        }
        primed = true
        lastText = numberText
    }
    NumberAnimation {
        id: rolling
        target: root
        property: "roll"
        from: 0
        to: 1
        duration: root.numberSpring.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: root.numberSpring.bezierCurve
    }

    property real shownProgress: progress
    // The kit's snap spring (0.3, 0.84).
    Behavior on shownProgress {
        NumberAnimation {
            duration: PrototypeSpring.snap.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PrototypeSpring.snap.bezierCurve
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Item {
            id: dial
            objectName: "dial"
            width: 132
            height: 132
            anchors.horizontalCenter: parent.horizontalCenter

            Rectangle {
                id: disc
                anchors.fill: parent
                radius: width / 2
                color: root.ground
                layer.enabled: true
                layer.effect: DropShadow {
                    transparentBorder: true
                    verticalOffset: 20
                    radius: 25
                    samples: 51
                    color: Qt.rgba(0, 0, 0, 0.35)
                }
            }
            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.14)
                    strokeWidth: 4
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    PathAngleArc { centerX: 66; centerY: 66; radiusX: 62; radiusY: 62; startAngle: 0; sweepAngle: 360 }
                }
                ShapePath {
                    strokeColor: root.palette.red
                    strokeWidth: root.shownProgress > 0 ? 4 : 0
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: 66; centerY: 66; radiusX: 62; radiusY: 62
                        startAngle: -90
                        sweepAngle: 360 * root.shownProgress
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 0.5
                border.color: root.palette.floatingHairline
            }
            // Half a line is as far as a number travels on its way in or out.
            readonly property real travel: numberShown.implicitHeight / 2
            Kivo4Text {
                id: numberShown
                objectName: "countdownNumber"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -dial.travel * (1 - root.roll)
                opacity: Math.min(1, Math.max(0, root.roll))
                role: root.roles.countdownNumber
                color: "white"
                text: root.numberText
            }
            Kivo4Text {
                objectName: "countdownLeavingNumber"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: dial.travel * root.roll
                visible: root.roll < 1
                opacity: Math.min(1, Math.max(0, 1 - root.roll))
                role: root.roles.countdownNumber
                color: "white"
                text: root.leavingText
            }
        }

        Rectangle {
            id: caption
            objectName: "countdownCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            width: captionRow.implicitWidth + 28
            height: captionRow.implicitHeight + 18
            radius: height / 2
            color: Qt.rgba(20 / 255, 20 / 255, 24 / 255, 0.62)

            Row {
                id: captionRow
                anchors.centerIn: parent
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: root.cancelled ? "Cancelled. Nothing was recorded." : root.waitingLine

                Kivo4Text {
                    anchors.verticalCenter: parent.verticalCenter
                    role: root.roles.countdownLine
                    color: Qt.rgba(1, 1, 1, 0.88)
                    text: root.cancelled ? "Cancelled. Nothing was recorded." : "Recording in a moment ·"
                }
                Rectangle {
                    visible: !root.cancelled
                    anchors.verticalCenter: parent.verticalCenter
                    width: keyText.implicitWidth + 12
                    height: keyText.implicitHeight + 6
                    radius: 5
                    color: Qt.rgba(1, 1, 1, 0.14)
                    Kivo4Text {
                        id: keyText
                        anchors.centerIn: parent
                        role: root.roles.pill
                        color: Qt.rgba(1, 1, 1, 0.88)
                        text: "esc"
                    }
                }
                Kivo4Text {
                    visible: !root.cancelled
                    anchors.verticalCenter: parent.verticalCenter
                    role: root.roles.countdownLine
                    color: Qt.rgba(1, 1, 1, 0.88)
                    text: "cancels"
                }
            }
        }
    }
}
