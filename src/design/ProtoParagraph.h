#pragma once

#include "design/Kivo4Style.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

#include <optional>

// A paragraph with an exact line height: every line is the role's size times its
// line-height factor, the glyphs centred in it. The QML ProtoParagraph draws it; this
// is its measure.
struct ProtoParagraph {
    struct Attributes {
        QFont font;
        QColor color;
        double kern = 0; // letter spacing, pixels
        double lineHeight = 0; // pixels
        double baselineOffset = 0; // centres the glyphs in their line
    };

    static Attributes attributed(
        const QString& string, const Surfaces::Kivo4Style::TextRole& role, const QColor& color);

    // The size for a proposed width: the natural width (each paragraph on one line,
    // rounded up) capped by the proposal and at least 1; the height of the text wrapped
    // by words at that width.
    static QSizeF sizeThatFits(
        const QString& string, const Surfaces::Kivo4Style::TextRole& role, std::optional<double> proposedWidth);
    static int lineCount(const QString& string, const Surfaces::Kivo4Style::TextRole& role, double width);
};
