import QtQuick

// A drag of one preview handle, measured in the stage: the press point and the whole
// travel from it, reported once the pointer has moved a point.
MouseArea {
    id: root

    property Item space
    property string handle: ""
    property QtObject stageModel
    property point press: Qt.point(0, 0)
    property bool moving: false

    preventStealing: true
    cursorShape: Qt.OpenHandCursor

    onPressed: mouse => {
        press = mapToItem(space, mouse.x, mouse.y)
        moving = false
    }
    onPositionChanged: mouse => {
        const at = mapToItem(space, mouse.x, mouse.y)
        const dx = at.x - press.x
        const dy = at.y - press.y
        if (!moving && Math.hypot(dx, dy) < 1)
            return
        moving = true
        stageModel.dragHandle(handle, press, Qt.point(dx, dy))
    }
    onReleased: {
        if (moving)
            stageModel.endHandleDrag()
        moving = false
    }
    onCanceled: {
        if (moving)
            stageModel.endHandleDrag()
        moving = false
    }
}
