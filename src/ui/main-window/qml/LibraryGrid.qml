import QtQuick
import QtQuick.Controls
import Kivo.Design
import Kivo.MainWindow

// The library's body: the cards under their date headings, rows made in C++ so that a
// hover redraws one row; or, with no kivo at all, a sentence saying why.
Item {
    id: root

    required property QtObject model
    property string selected: ""
    // The kivo id whose picture is in flight to or from the editor, handed to every card.
    property string flight: ""
    // The scrolling part, where a card can be seen.
    readonly property Item viewport: list

    // The picture of the card `id` while its card is made, else null (scrolled far away,
    // filtered out or gone).
    function pictureOf(id) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i].rowCards
            if (!row || rows[i].pooled)
                continue
            for (let j = 0; j < row.children.length; ++j) {
                const card = row.children[j]
                if (card.active && card.kivoID === id && card.picture)
                    return card.picture
            }
        }
        return null
    }

    // A click on no card clears the selection.
    MouseArea {
        anchors.fill: parent
        onClicked: root.selected = ""
    }

    ListView {
        id: list
        objectName: "libraryGrid"
        anchors.fill: parent
        // Scrolled cards stay in the grid's room, under the top bar and the menus, and so
        // do their presses.
        clip: true
        visible: !root.model.isEmpty
        model: root.model.rows
        topMargin: 6
        bottomMargin: 28
        // Rows that scroll away are kept and handed the next rows' cards.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        readonly property real cardWidth: root.model.cardWidth(width)

        delegate: Item {
            id: row
            required property string kind
            required property string heading
            required property bool first
            required property bool last
            required property var cards
            readonly property Item rowCards: cardRow
            property bool pooled: false

            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false

            width: list.width
            height: kind === "heading" ? headingText.implicitHeight + root.model.headingTop(first) + 12
                                       : cardRow.implicitHeight + (last ? 0 : 20)

            Kivo4Text {
                id: headingText
                visible: row.kind === "heading"
                x: 28
                y: root.model.headingTop(row.first)
                text: row.heading
                role: Kivo4Style.text.libraryGroup
            }
            Row {
                id: cardRow
                visible: row.kind === "cards"
                x: 28
                spacing: 20
                // A row has room for as many cards as the grid has columns; the places
                // stay and show whichever cards the row holds now.
                Repeater {
                    model: root.model.columns
                    LibraryCardView {
                        required property int index
                        readonly property var shown: index < row.cards.length ? row.cards[index] : undefined
                        visible: !!shown
                        active: !!shown && !row.pooled
                        width: list.cardWidth
                        library: root.model
                        card: shown
                        selected: !!shown && root.selected === shown.id
                        flight: root.flight
                        onSelect: root.selected = shown.id
                    }
                }
            }
        }
    }

    Column {
        objectName: "emptyState"
        visible: root.model.isEmpty
        width: Math.min(420, root.width - 56)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 140
        spacing: 10

        Kivo4Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "video"
            size: 34
            stroke: 1.6
            color: Kivo4Style.palette.ink2
        }
        Kivo4Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No kivos yet"
            role: Kivo4Style.text.libraryGroup
        }
        Kivo4Text {
            objectName: "emptySentence"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.model.emptySentence
            role: Kivo4Style.text.body
            color: Kivo4Style.palette.ink2
        }
    }
}
