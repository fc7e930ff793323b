import QtQuick

// Brings `target` in from a focus state and takes it out to another, each written
// [opacity, blur, lift, scale]: faint, blurred by blur / 2, lift points lower and scaled
// about its centre. `presence` runs from 0 (the focus state) to 1 (the item as it is); the
// caller's easing moves it, and a spring carries it past 1 and back. Declared inside the
// item it moves; the item keeps no transform of its own.
QtObject {
    id: focus

    property Item target
    property var entering: [0, 9, 8, 0.94]
    property var leavingTo: [0, 7, 0, 0.94]
    // The animation that moves it: milliseconds and an Easing.BezierSpline curve.
    property int duration: 220
    property var curve: [0.33, 1, 0.68, 1, 1, 1]
    // Room round the item that its shadow needs while it is blurred.
    property real margin: 28
    // Whether the item comes in on its own once it is made.
    property bool entersAtOnce: true

    property bool leaving: false
    property real presence: entersAtOnce ? 0 : 1
    readonly property var from: leaving ? leavingTo : entering
    readonly property real opacity: Math.min(Math.max(from[0] + (1 - from[0]) * presence, 0), 1)
    readonly property real blur: Math.max(from[1] * (1 - presence), 0)
    readonly property real lift: from[2] * (1 - presence)
    readonly property real scale: from[3] + (1 - from[3]) * presence
    readonly property bool running: run.running

    // The leave has ended: the item can go.
    signal gone

    function enter() {
        leaving = false
        run.stop()
        presence = 0
        run.to = 1
        run.start()
    }
    function leave() {
        if (leaving)
            return
        leaving = true
        run.stop()
        run.to = 0
        run.start()
    }

    readonly property NumberAnimation run: NumberAnimation {
        target: focus
        property: "presence"
        duration: focus.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: focus.curve
        onFinished: if (focus.leaving) focus.gone()
    }
    readonly property Translate shift: Translate { y: focus.lift }
    readonly property Component blurEffect: Component {
        FocusBlur {
            // The modifier goes with its item, and the effect can outlive it by a moment,
            // reading nothing from it.
            amount: focus.blur || 0
        }
    }
    readonly property Binding showsOpacity: Binding {
        target: focus.target
        property: "opacity"
        value: focus.opacity
    }
    readonly property Binding showsScale: Binding {
        target: focus.target
        property: "scale"
        value: focus.scale
    }
    readonly property Binding showsBlur: Binding {
        target: focus.target
        property: "layer.enabled"
        value: focus.blur > 0.05
    }

    readonly property Binding blursShadow: Binding {
        target: focus.target
        property: "layer.sourceRect"
        value: focus.target ? Qt.rect(-focus.margin, -focus.margin, focus.target.width + 2 * focus.margin,
                                      focus.target.height + 2 * focus.margin)
                            : Qt.rect(0, 0, 0, 0)
    }

    Component.onCompleted: {
        if (target) {
            target.transform = [shift]
            target.layer.effect = blurEffect
        }
        if (entersAtOnce)
            enter()
    }
}
