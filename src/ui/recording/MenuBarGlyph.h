#pragma once

#include "ui/recording/MenuBarItemState.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPauseAnimation>
#include <QString>
#include <QVariantAnimation>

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

// Where the item's two motions stand: `pulse`, the paused blink's flag, dims the paused
// mark (the tray's stand-in for the clock, which it cannot show) to 0.35; `breath`, 0 to
// 1, takes the live dot from full size and opacity to 0.75 and 0.35.
struct Motion {
    bool pulse = false;
    double breath = 0;
};
QImage trayIcon(const MenuBarItemState& state, bool panelOpen, int side, QColor ink, Motion motion = {});
// The live dot's scale and opacity at a breath.
double dotScale(double breath);
double dotOpacity(double breath);
} // namespace MenuBarItem

// The item's paused blink and live breathing, run on Qt's animation clock. A tray shows one
// still picture at a time, so every step of either asks for a new picture (`changed`): the
// blink flips every 0.55 s; the breath, which eases in and out over 0.7 s each way, is
// handed on in eighths, about a dozen pictures a second rather than one per frame.
// Main thread only.
class MenuBarItemMotion : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarItemMotion(QObject* parent = nullptr);

    // The state now drawn: entering paused starts the blink, entering live the breathing;
    // leaving either ends it with the flag off and the dot whole.
    void follow(const MenuBarItemState& state);
    MenuBarItem::Motion motion() const { return { pulse_, steppedBreath() }; }
    bool pulse() const { return pulse_; }
    // The breath as the easing has it, and as handed to the picture.
    double breath() const { return breath_; }
    double steppedBreath() const;

    static constexpr int kBlinkMs = 550;
    static constexpr int kBreathMs = 700;
    static constexpr int kBreathSteps = 8;

signals:
    void changed();

private:
    void blinkStep();
    void setBreath(double breath);

    MenuBarItemState::Kind kind_ = MenuBarItemState::Kind::idle;
    bool pulse_ = false;
    double breath_ = 0;
    QPauseAnimation blink_;
    QVariantAnimation breathing_;
};

} // namespace Surfaces
