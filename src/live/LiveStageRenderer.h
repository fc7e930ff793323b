#pragma once

#include "edit/KivoLook.h"
#include "stage/StageRenderer.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The stage renderer of a live stream, built once per go-live from the look the person
// streams with: no edit plan (the camera bubble takes its standard size and place), no
// phone frame, no version-4 overlays, and a screen card laid out for the canvas itself.
// Every picture that does not change between frames is drawn here, so a live frame
// only composites.
struct LiveStageRenderer {
    // The bubble's diameter and margin, and the click sprite's radius, as shares of
    // the canvas width.
    static constexpr double bubbleShare = 0.14;
    static constexpr double marginShare = 0.03;
    static constexpr double rippleShare = 0.022;

    // The corner code of a look's bubble corner: "bl", "br", "tl" or "tr".
    static QString cornerCode(KivoLook::Corner corner);

    // The pointer sprite's scale: the look's cursor size, the canvas up to 1280 wide and
    // the card's share of the canvas, never below 0.6.
    static double cursorScale(const StageSpec& spec, QSizeF canvas, const QRectF& contentRect);

    // The card's shadow: from the card look's shadow layers when the stage carries them,
    // else the plain soft shadow at the stage's shadow strength.
    static QImage shadow(const StageSpec& spec, const QRectF& rect, double radius, QSizeF canvas);

    static StageRenderer renderer(const KivoLook& look, QSizeF canvas, const std::optional<QString>& wallpaperURL);
};
