#pragma once

#include "design/SuiteDesign.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

// Kivo's three named themes, stored under the user default "theme".
enum class ThemeID { stageBlack, cuttingRoom, daylightStudio };

namespace ThemeIDs
{
const std::vector<ThemeID>& allCases();
QString rawValue(ThemeID id);
// The id for a stored string; never fails (an unknown string is stageBlack).
ThemeID resolve(const std::optional<QString>& raw);
} // namespace ThemeIDs

struct Theme {
    ThemeID id = ThemeID::stageBlack;
    bool isDark = true;
    QColor accent;
    QColor windowBG;
    QColor panelRaised;
    QColor well;
    QColor clipTrack;
    QColor zoomTrack;
    QColor captionTrack;
    QColor audioTrack;
    QColor waveTrack;
    QColor chromeFill;
    double wellRadius = 0;
    double controlRadius = 0;
    double cardRadius = 0;
    double panelRadius = 0;
    double stageRadius = 0;
    double sectionSpacing = 0;
    double rowSpacing = 0;
    bool monoTimecode = false;

    static Theme preset(ThemeID id);
    QColor accentInk() const;
    SuitePalette suitePalette() const;
    // What the design bridge hands a hosted window's root.
    SuiteDesign suiteDesign(SuiteFocus focus) const;
};

namespace ColorMath
{
// `top` laid over an opaque `base`; the base's own alpha is not used.
QColor over(const QColor& top, const QColor& base);
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);
} // namespace ColorMath

namespace DS::Color_
{
// A grey that follows the appearance it is drawn in: white at `dark` on a dark
// appearance, black at `light` otherwise.
struct Neutral {
    double dark = 0;
    double light = 0;
    QColor resolved(bool darkAppearance) const;
};

QColor record();
Neutral neutral(double dark, double light);
const Neutral& textPrimary();
const Neutral& textSecondary();
const Neutral& textTertiary();
const Neutral& hairline();
const Neutral& edge();
} // namespace DS::Color_
