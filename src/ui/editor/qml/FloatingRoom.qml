import QtQuick
import Kivo.Design

// A floating part of the pane that exists only while `shown`: it arrives faint, blurred,
// a little small and `lift` lower, and leaves faint, blurred and small where it stands,
// both on the sheet spring. Its height is its content's own.
Item {
    id: room

    property bool shown: false
    property Component content
    property real lift: 8
    readonly property Item item: loader.item

    // 0 gone, 1 fully there.
    property real presence: shown ? 1 : 0
    property bool arriving: shown
    // The blur it arrives from and leaves to (a Gaussian of half this radius).
    readonly property real blur: Math.max((arriving ? 9 : 7) * (1 - presence), 0)

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Behavior on presence {
        NumberAnimation {
            duration: PrototypeSpring.sheet.duration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
        }
    }
    onShownChanged: arriving = shown

    Loader {
        id: loader
        active: room.shown || room.presence > 0
        width: room.width
        sourceComponent: room.content
        opacity: Math.min(Math.max(room.presence, 0), 1)
        scale: 0.97 + 0.03 * room.presence
        transform: Translate { y: room.arriving ? room.lift * (1 - room.presence) : 0 }
        layer.enabled: room.blur > 0.05
        layer.sourceRect: Qt.rect(-28, -28, width + 56, height + 56)
        layer.effect: FocusBlur {
            amount: room.blur
        }
    }
}
