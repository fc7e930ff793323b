#pragma once

#include "ui/recording/MenuBarItemState.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace Surfaces
{

// The tray's small pictures: a screen outline with a mark in its lower-right corner,
// one per state, drawn once and kept. Main thread only (the cache has no lock).
namespace MenuBarGlyph
{
enum class State { idle, rolling, paused, staging };

// The case's name, the cache's key.
QString name(State state);
// The template picture of 18 x 16 points at `scale` pixels a point, black on clear;
// the same image (shared data) on every call for one state and scale.
const QImage& image(State state, int scale = 1);
} // namespace MenuBarGlyph

// The tray item's picture of a state. A tray shows a square icon and nothing beside it,
// so the pill of the menu bar is folded into the square: the glyph of the state, on the
// red of a running recording or live session, lit while the record panel is open; the
// countdown's number and the render's progress drawn inside the screen outline; the
// paused mark (a ring with a bar) and a failure's orange mark large enough to read. The
// clock and the texts go to the tooltip and the menu.
namespace MenuBarItem
{
MenuBarGlyph::State glyphState(const MenuBarItemState& state);
// Whether the state sits on the red pill.
bool onRed(const MenuBarItemState& state);
QImage trayIcon(const MenuBarItemState& state, bool panelOpen, int side, QColor ink);
} // namespace MenuBarItem

} // namespace Surfaces
