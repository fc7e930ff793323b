import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Kivo.Design
import Kivo.MainWindow

// The main window: the library, the open kivo's editor or its playback-only pane under
// one 52-point top bar, and a toast for the opening's steps and for sentences. Everything
// comes from `model`.
Item {
    id: root

    required property QtObject model
    // The current theme's suite design, worn by every window's root.
    readonly property KivoDesignBridge design: KivoDesignBridge {
        focus: KivoDesignBridge.FollowsWindow
    }

    property url editorPaneUrl
    property url editorToolbarUrl
    property string windowTitle
    property var menuBar: null

    readonly property bool inLibrary: model.mode === "library"
    readonly property real menuHeight: menuBar ? 26 : 0

    // ---- The flight of a card's picture between the grid and the editor's preview

    // The kivo whose picture flew into the preview, to fly home on the way back.
    property string flightHome: ""
    // Where the preview last stood: the pane is gone by the time the library shows again.
    property rect lastPreview: Qt.rect(0, 0, 0, 0)
    readonly property rect livePreview: editorPane.item && editorPane.item.previewAreaInWindow
                                        ? fromScene(editorPane.item.previewAreaInWindow) : Qt.rect(0, 0, 0, 0)
    onLivePreviewChanged: {
        if (livePreview.width > 0 && livePreview.height > 0)
            lastPreview = livePreview
    }
    // Where the staged moment after a recording lands: the preview in the window's content.
    readonly property rect previewInWindow: editorPane.item && editorPane.item.previewAreaInWindow
                                            ? editorPane.item.previewAreaInWindow : Qt.rect(0, 0, 0, 0)
    onPreviewInWindowChanged: model.notePreviewArea(previewInWindow)

    function fromScene(r) {
        const at = flightLayer.mapFromItem(null, r.x, r.y)
        return Qt.rect(at.x, at.y, r.width, r.height)
    }
    // An item of the grid where it stands with the grid at rest: the grid scales while
    // it comes and goes, and the flight home lands where the card settles.
    function restingRect(item) {
        const inGrid = item.mapToItem(grid, 0, 0)
        const at = grid.parent.mapToItem(flightLayer, grid.x + inGrid.x, grid.y + inGrid.y)
        return Qt.rect(at.x, at.y, item.width, item.height)
    }
    function cardRect(id) {
        const picture = grid.pictureOf(id)
        return picture ? restingRect(picture) : Qt.rect(0, 0, 0, 0)
    }
    function fly(id, plan, followPreview) {
        flightRun.stop()
        if (plan.kind === "none") {
            flightProxy.kind = "none"
            grid.flight = ""
            return
        }
        flightProxy.kivoID = id
        flightProxy.from = plan.from
        flightProxy.to = plan.to
        flightProxy.fromOpacity = plan.fromOpacity
        flightProxy.toOpacity = plan.toOpacity
        flightProxy.followPreview = followPreview
        flightProxy.progress = 0
        flightProxy.kind = plan.kind
        grid.flight = id
        if (plan.kind === "fly" || plan.kind === "fade")
            flightRun.start()
    }
    function flightChanged() {
        if (!root.inLibrary) {
            // Only the editor has a preview to fly to; the playback-only pane just shows.
            const id = root.model.openingID
            root.flightHome = root.model.editor ? id : ""
            if (root.flightHome === "") {
                fly("", { "kind": "none" }, false)
                return
            }
            fly(id, root.model.cardFlight(true, cardRect(id), restingRect(grid.viewport), root.livePreview), true)
            return
        }
        const id = root.flightHome
        root.flightHome = ""
        if (id === "" || root.lastPreview.width <= 0 || root.lastPreview.height <= 0) {
            fly("", { "kind": "none" }, false)
            return
        }
        // The picture holds where the preview was until the grid has laid out its cards
        // again (the model lists the library after it has switched the mode).
        const preview = root.lastPreview
        fly(id, { "kind": "hold", "from": preview, "to": preview, "fromOpacity": 1, "toOpacity": 1 }, false)
        Qt.callLater(() => {
            if (flightProxy.kind === "hold" && flightProxy.kivoID === id)
                fly(id, root.model.cardFlight(false, cardRect(id), restingRect(grid.viewport), preview), false)
        })
    }

    // Makes the object of `url` inside `holder` and hands it to `made`. While a staged
    // moment covers the kivo being opened it is made a little at a time: made at once it
    // would hold the main thread, and the moment's beats with it, for a second and more.
    function madeFrom(url, holder, properties, made) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return
        }
        if (!root.model || !root.model.opensUnseen) {
            const object = component.createObject(holder, properties)
            if (object)
                made(object)
            return
        }
        const incubator = component.incubateObject(holder, properties, Qt.Asynchronous)
        if (!incubator)
            return
        const take = () => {
            if (incubator.status === Component.Ready)
                made(incubator.object)
            else if (incubator.status === Component.Error)
                console.warn(component.errorString())
        }
        if (incubator.status !== Component.Loading) {
            take()
            return
        }
        // Once the moment has handed over the pane is wanted whole, at once.
        const whole = () => {
            if (!root.model.opensUnseen && incubator.status === Component.Loading)
                incubator.forceCompletion()
        }
        root.model.opensUnseenChanged.connect(whole)
        incubator.onStatusChanged = status => {
            if (status !== Component.Loading)
                root.model.opensUnseenChanged.disconnect(whole)
            take()
        }
    }

    // One pane for each object opened in turn (an editor, a kivo that only plays): it comes
    // in fading on the sheet spring, and goes fading on it still showing its object, which
    // the model keeps until the pane has gone.
    component FadingPanes: Item {
        id: panes

        // What the current pane shows; none, no pane.
        property QtObject subject
        // Makes the pane for `subject` inside `holder`, and hands it to `made` (then or later).
        property var make
        // The current pane, what it shows and what holds it.
        property Item item: null
        property QtObject showing: null
        property Item holder: null

        function follow() {
            if (subject === showing)
                return
            if (holder) {
                if (root.model)
                    root.model.holdLeaving(holder)
                holder.leaving = true
                // One that had not begun to show has nothing to fade.
                if (holder.opacity === 0)
                    holder.destroy()
                holder = null
                item = null
            }
            showing = subject
            if (subject) {
                const made = holding.createObject(panes)
                holder = made
                made.shown = true
                make(made, subject, pane => {
                    if (holder === made)
                        item = pane
                })
            }
        }
        onSubjectChanged: follow()
        Component.onCompleted: follow()

        Component {
            id: holding
            Item {
                id: holder
                property bool shown: false
                property bool leaving: false

                anchors.fill: parent
                opacity: shown && !leaving ? 1 : 0
                visible: opacity > 0
                enabled: !leaving
                Behavior on opacity {
                    NumberAnimation {
                        duration: PrototypeSpring.sheet.duration
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                    }
                }
                onOpacityChanged: {
                    if (leaving && opacity === 0)
                        holder.destroy()
                }
            }
        }
    }

    ProtoWindowBackground {
        anchors.fill: parent
        ground: Kivo4Style.palette.window
    }
    TrafficLightPlacer {
        origin: Qt.point(20, 19)
    }

    // The app's menus along the top.
    Row {
        id: menus
        objectName: "menuRow"
        visible: root.menuBar !== null
        x: 8
        height: root.menuHeight
        spacing: 4
        Repeater {
            model: root.menuBar ? root.menuBar.titles : []
            delegate: Item {
                width: label.implicitWidth + 16
                height: menus.height
                Kivo4Text {
                    id: label
                    anchors.centerIn: parent
                    text: modelData
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        const below = mapToGlobal(0, height)
                        root.menuBar.popup(index, below.x, below.y)
                    }
                }
            }
        }
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.topMargin: root.menuHeight

        LibraryGrid {
            id: grid
            objectName: "library"
            anchors.fill: parent
            anchors.topMargin: 52
            model: root.model
            visible: opacity > 0
            opacity: root.inLibrary ? 1 : 0
            scale: root.inLibrary ? 1 : 0.97
            Behavior on opacity {
                NumberAnimation {
                    duration: PrototypeSpring.sheet.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                }
            }
            Behavior on scale {
                NumberAnimation {
                    duration: PrototypeSpring.sheet.duration
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                }
            }
        }
        // Coming back from a kivo shows no card selected.
        Connections {
            target: root.model
            function onModeChanged() {
                if (!root.inLibrary)
                    grid.selected = ""
                root.flightChanged()
            }
        }

        // The editor's pane under the top bar, made from one address for each open editor.
        FadingPanes {
            id: editorPane
            objectName: "editorPane"
            anchors.fill: parent
            anchors.topMargin: 52
            subject: root.model.editor
            make: (holder, editor, made) => root.madeFrom(root.editorPaneUrl, holder, { "editor": editor }, pane => {
                pane.anchors.fill = holder
                made(pane)
            })
        }
        Connections {
            target: editorPane.item
            ignoreUnknownSignals: true
            function onBack() {
                root.model.back()
            }
        }

        FadingPanes {
            id: playbackPane
            objectName: "playbackPane"
            anchors.fill: parent
            anchors.topMargin: 52
            subject: root.model.playback
            make: (holder, playback, made) => made(playbackComponent.createObject(holder, { "pane": playback }))
            Component {
                id: playbackComponent
                PlaybackOnlyPane {
                    anchors.fill: parent
                }
            }
        }

        // The card's picture in flight, under the top bar like the pages.
        Item {
            id: flightLayer
            anchors.fill: parent

            Item {
                id: flightProxy
                objectName: "flightProxy"
                property string kivoID: ""
                // "none", "hold", "fly" or "fade".
                property string kind: "none"
                property rect from
                property rect to
                property real fromOpacity: 1
                property real toOpacity: 1
                property real progress: 0
                // Into the editor, the preview may still settle while the picture flies.
                property bool followPreview: false
                readonly property rect target: followPreview && root.livePreview.width > 0 ? root.livePreview : to

                visible: kind !== "none"
                x: from.x + (target.x - from.x) * progress
                y: from.y + (target.y - from.y) * progress
                width: Math.max(0, from.width + (target.width - from.width) * progress)
                height: Math.max(0, from.height + (target.height - from.height) * progress)
                opacity: fromOpacity + (toOpacity - fromOpacity) * Math.max(0, Math.min(1, progress))

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Kivo4Style.palette.thumbnailGround
                }
                LibraryPicture {
                    anchors.fill: parent
                    radius: 10
                    image: flightProxy.kivoID !== "" && root.model ? root.model.cardState(flightProxy.kivoID).picture : null
                }
            }
            NumberAnimation {
                id: flightRun
                target: flightProxy
                property: "progress"
                from: 0
                to: 1
                duration: PrototypeSpring.sheet.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: PrototypeSpring.sheet.bezierCurve
                onFinished: {
                    flightProxy.kind = "none"
                    grid.flight = ""
                }
            }
        }

        // The top bar.
        Item {
            id: topBar
            x: 20
            width: parent.width - 20 - 12
            height: 52

            LibraryToolbar {
                anchors.fill: parent
                visible: root.inLibrary
                model: root.model
            }
            FadingPanes {
                id: editorToolbar
                objectName: "editorToolbar"
                anchors.fill: parent
                subject: root.model.editor
                make: (holder, editor, made) => root.madeFrom(root.editorToolbarUrl, holder,
                                                              { "editor": editor, "canShare": true }, bar => {
                    bar.anchors.left = holder.left
                    bar.anchors.right = holder.right
                    bar.anchors.verticalCenter = holder.verticalCenter
                    made(bar)
                })
            }
            Connections {
                target: editorToolbar.item
                ignoreUnknownSignals: true
                function onBack() {
                    root.model.back()
                }
                function onShare() {
                    root.model.share()
                }
            }
            RowLayout {
                anchors.fill: parent
                visible: root.model.playback !== null
                spacing: 8
                ButtonBody {
                    objectName: "playbackBackButton"
                    implicitWidth: 32
                    implicitHeight: 32
                    corner: 16
                    fill: Kivo4Style.palette.glass
                    hoverFill: Kivo4Style.palette.glassHover
                    glyph: "chevL"
                    Accessible.name: "Back to Kivos"
                    onClicked: root.model.back()
                    HoverHandler {
                        id: backHover
                    }
                    ToolTip.visible: backHover.hovered
                    ToolTip.text: "All kivos"
                }
                Kivo4Text {
                    text: root.model.playback ? root.model.playback.title : ""
                    role: Kivo4Style.text.toolbarTitle
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }

    // The toast: the opening's step, else a sentence for six seconds.
    Rectangle {
        id: toast
        objectName: "toast"
        readonly property string text: root.model.openingStep !== "" ? root.model.openingStep : root.model.toast
        visible: text !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.menuHeight + 60
        width: Math.min(toastText.implicitWidth + 32, root.width - 80)
        height: toastText.implicitHeight + 16
        radius: height / 2
        color: Kivo4Style.palette.toast
        border.width: 0.5
        border.color: Kivo4Style.palette.toastHairline

        Kivo4Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.width - 32)
            text: toast.text
            elide: Text.ElideRight
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.model.openingStep === ""
            onClicked: root.model.clearToast("")
        }
        Timer {
            id: toastTimer
            interval: 6000
            property string holding: ""
            onTriggered: root.model.clearToast(holding)
        }
        Connections {
            target: root.model
            function onToastChanged() {
                // An equal sentence does not restart; a new one starts its own six seconds.
                if (root.model.toast !== "" && root.model.toast !== toastTimer.holding) {
                    toastTimer.holding = root.model.toast
                    toastTimer.restart()
                } else if (root.model.toast === "") {
                    toastTimer.holding = ""
                    toastTimer.stop()
                }
            }
        }
    }
}
