#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The short texts of the library browser: date headings, made-at lines, the moment a
// "Just now" goes stale, a clock with tenths, the frame of a hover scrub and the count
// line. Pure: every text that depends on the time takes the current time and the time
// zone of the person's calendar, and is written in US English whatever the locale.
namespace Surfaces::LibraryText
{

// "Today", "Yesterday", "Earlier this week" (the five days before yesterday) or the
// date's month and year ("March 2025").
QString group(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
// "Just now" within a minute either side of `now`; else "Today, 3:05 PM",
// "Yesterday, 3:05 PM" or "Tuesday, Mar 4".
QString made(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
// The earliest moment at which one of `dates` stops reading "Just now"; none when none
// reads it.
std::optional<QDateTime> justNowEnds(const QList<QDateTime>& dates, const QDateTime& now);
// "1:23.5": whole minutes, seconds and tenths; nothing finite or below 0 is 0:00.0.
QString preciseClock(double seconds);
// The frame under a pointer at `fraction` of a card's width among `count` frames.
std::optional<qsizetype> scrubIndex(double fraction, qsizetype count);
// "12 kivos · Videos › Kivo".
QString countLine(qsizetype count, const QString& folder);

} // namespace Surfaces::LibraryText
