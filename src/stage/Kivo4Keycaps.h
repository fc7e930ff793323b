#pragma once

#include "capture/KeystrokeTrack.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The keycaps of the version-4 look: a row of dark rounded caps at the bottom
// centre, one per leading modifier and one for the key, springing in and fading
// out before the key is 1.5 s old.
namespace Kivo4Keycaps
{

// ⌘ ⌥ ⌃ ⇧
inline const QStringList modifiers { QStringLiteral("\u2318"), QStringLiteral("\u2325"), QStringLiteral("\u2303"),
    QStringLiteral("\u21E7") };

// The latest key (the first of equal times) with 0 <= age < 1.5 s at `t` seconds, and its age.
std::optional<std::pair<KeyEvent, double>> showing(const std::vector<KeyEvent>& events, double t);

// Each leading modifier a label of its own, the rest of the caption one label; ⏎ shows as ↩.
QStringList keys(const QString& caption);

// The step response of a damped spring at time `t`.
double spring(double t, double response, double damping);

// Lays the caps of the key showing at `t` over `image` (canvas-sized, first row the
// canvas top), sized from min(W, H) / 825 x `unitBoost`.
void composite(const std::vector<KeyEvent>& events, QImage& image, QSizeF canvas, double t, double unitBoost);

} // namespace Kivo4Keycaps
