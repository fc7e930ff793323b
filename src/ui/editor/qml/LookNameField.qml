import QtQuick
import Kivo.Design

// The name field and its Save button; Return saves, Escape closes without saving. It
// takes the keyboard as soon as it shows.
Row {
    id: root

    property QtObject panel

    spacing: 6

    Rectangle {
        width: root.width - save.width - root.spacing
        height: 30
        radius: 8
        color: Kivo4Style.palette.lookNameField
        border.width: 1.5
        border.color: Kivo4Style.palette.blue
        TextInput {
            id: field
            objectName: "lookNameInput"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            color: Kivo4Style.palette.ink
            font.family: Kivo4Style.text.lookNameField.family
            font.pointSize: Kivo4Style.text.lookNameField.pointSize
            font.weight: Kivo4Style.text.lookNameField.weight
            text: root.panel ? root.panel.nameDraft : ""
            onTextEdited: {
                root.panel.nameDraft = text
                if (text !== root.panel.nameDraft)
                    text = root.panel.nameDraft
            }
            onAccepted: root.panel.saveLook()
            Keys.onEscapePressed: event => { root.panel.cancelNaming(); event.accepted = true }
            Accessible.name: "Look name"
            Kivo4Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: field.text === ""
                role: Kivo4Style.text.lookNameField
                color: Kivo4Style.palette.ink3
                text: "Name it, like Launch video"
            }
        }
        Component.onCompleted: field.forceActiveFocus()
    }
    Kivo4PressStyle {
        id: save
        objectName: "lookNameSave"
        anchors.verticalCenter: parent.verticalCenter
        pressScale: 0.94
        implicitWidth: saveText.implicitWidth + 22
        implicitHeight: 26
        onClicked: root.panel.saveLook()
        Accessible.role: Accessible.Button
        Accessible.name: "Save"
        Rectangle {
            width: save.width
            height: save.height
            radius: height / 2
            color: save.hovered ? Kivo4Style.palette.blueHover : Kivo4Style.palette.blue
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
            Kivo4Text {
                id: saveText
                anchors.centerIn: parent
                role: Kivo4Style.text.buttonSmall
                color: "white"
                text: "Save"
            }
        }
    }
}
