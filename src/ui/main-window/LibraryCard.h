#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Surfaces
{

// One card of the library grid: a kivo as the library shows it.
struct LibraryCard {
    QString id; // the movie's base name
    QString title; // the same: a card is titled by its movie's name
    QString made; // "Today, 3:05 PM"
    QString group; // "Today", "March 2025"
    QDateTime createdAt;
    std::optional<QString> shapeLabel; // "Vertical", "Square", "Device"; none for landscape
    bool isEditable = false;
    QStringList notes;
    QString playURL; // the movie the card plays and scrubs

    bool operator==(const LibraryCard&) const = default;
};

// A date heading and its cards, in display order.
struct LibraryGroup {
    QString name;
    QList<LibraryCard> cards;

    bool operator==(const LibraryGroup&) const = default;
};

} // namespace Surfaces
