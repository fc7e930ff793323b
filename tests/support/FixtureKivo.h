#pragma once

#include "capture/RawKivo.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <expected>

namespace kivo::test
{

// A small raw kivo made on the spot, as a recording would leave it: the movie with
// moving content and a microphone track, cursor.json with clicks and a pause, and
// keys.json with one shortcut. The same options always give the same files.
struct FixtureKivo {
    QString name = QStringLiteral("Fixture");
    QSize size { 640, 360 };
    int framesPerSecond = 30;
    double seconds = 7;
    bool microphone = true;
    // The tone of the person's speech rises and falls four times a second, as syllables
    // do; otherwise it holds still, as a hum would.
    bool syllables = false;

    // When the person speaks (a tone on the microphone track), in seconds.
    static constexpr double kSpeech[2][2] = { { 0.5, 2.0 }, { 5.0, 6.5 } };
    // The pointer rests from 2.2 s to 4.8 s; it clicks at 1 s and at 5.5 s.
    static constexpr double kRestFrom = 2.2;
    static constexpr double kRestTo = 4.8;
    static constexpr double kClicks[2] = { 1.0, 5.5 };
    static constexpr double kShortcutAt = 1.5; // "⌃S"

    // The picture of frame `index`: a light window on a dark desktop, a red square
    // moving across it, and the frame's number as a row of black and white blocks
    // along the top edge.
    QImage frame(int index) const;
    // The number a frame of this fixture shows, or -1.
    static int frameNumber(const QImage& frame);

    // Writes "<name>.mov" and its sidecars into `folder` (made when missing).
    std::expected<RawKivo, QString> make(const QString& folder) const;
};

} // namespace kivo::test
