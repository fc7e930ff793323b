#include "ui/editor/EditorModel.h"

#include "edit/AutoEdit.h"
#include "edit/ClipTimeline.h"
#include "share/ShareOptions.h"

#include <cmath>

// The editor's texts: the summary line, the toolbar's meta line, pill and spoken
// labels, and the remove button's title. Computed afresh from the edits on every
// redraw; numbers never follow the person's locale.

namespace Surfaces
{

namespace
{

// Trims this short are not worth a word.
constexpr double kTrimWorthSaying = 0.05;
// A skip not found reads at the automatic edit's usual speed.
constexpr double kUsualSkipRate = 4;
// A zoom not found reads at the standard level.
constexpr double kStandardZoomLevel = 1.8;

QString counted(qsizetype n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QString seconds(double s)
{
    return QString::asprintf("%.1f s", s);
}

QString shapeName(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return QStringLiteral("16:9");
    case KivoLook::Shape::vertical:
        return QStringLiteral("Vertical");
    case KivoLook::Shape::square:
        return QStringLiteral("Square");
    case KivoLook::Shape::iPhone:
        return QStringLiteral("Device");
    }
    return {};
}

} // namespace

QList<EditorModel::SummaryPart> EditorModel::summaryParts() const
{
    return summaryParts(document_.edits(), document_.duration(), player_->outputDuration());
}

QList<EditorModel::SummaryPart> EditorModel::summaryParts(const KivoEdits& edits, double duration, double played)
{
    QList<SummaryPart> parts;
    parts.append({ { QStringLiteral("Recorded "), false }, { seconds(duration), true } });
    parts.append({ { QStringLiteral("plays in "), false }, { seconds(played), true } });
    parts.append({ { counted(qsizetype(edits.plan.zooms.size()), QStringLiteral("zoom")), false } });

    const auto skips = ClipTimeline::playedSkips(edits.plan, duration);
    if (!skips.empty()) {
        if (edits.look.deadAir) {
            double saved = 0;
            bool oneRate = true;
            for (const auto& s : skips) {
                saved += (1 - 1 / std::max(s.skip.rate, 1.0)) * s.played;
                oneRate = oneRate && s.skip.rate == skips.front().skip.rate;
            }
            const QString label = oneRate ? AutoEdit::speedLabel(skips.front().skip.rate) + QStringLiteral(" faster")
                                          : QStringLiteral("sped up");
            parts.append(
                { { QStringLiteral("dead air ") + label + QStringLiteral(", saves ") + seconds(saved), false } });
        } else {
            parts.append({ { QStringLiteral("dead air kept at full speed"), false } });
        }
    }

    const ClipTimeline timeline(edits.plan, duration);
    const qsizetype pieces = qsizetype(timeline.pieces().size());
    if (pieces >= 2)
        parts.append({ { QString::number(pieces) + QStringLiteral(" clips"), false } });

    double trimmed = 0;
    if (pieces >= 2) {
        if (const auto head = timeline.head())
            trimmed += head->upper - head->lower;
        if (const auto tail = timeline.tail())
            trimmed += tail->upper - tail->lower;
    } else {
        trimmed = edits.plan.trimIn.value_or(0) + std::max(0.0, duration - edits.plan.trimOut.value_or(duration));
    }
    if (trimmed > kTrimWorthSaying)
        parts.append({ { QStringLiteral("ends trimmed ") + seconds(trimmed), false } });

    if (!edits.voiceovers.isEmpty())
        parts.append({ { counted(edits.voiceovers.size(), QStringLiteral("voiceover")), false } });
    return parts;
}

QString EditorModel::meta(const QString& made, double played, KivoLook::Shape shape)
{
    QStringList texts;
    for (const QString& text : { made, ShareOptions::clock(played), shapeName(shape) })
        if (!text.isEmpty())
            texts << text;
    return texts.join(QStringLiteral(" \u00B7 "));
}

QString EditorModel::levelText(double level)
{
    if (level == std::round(level))
        return QString::asprintf("%.0f", level);
    return QString::asprintf("%.1f", level);
}

QString EditorModel::label(const StripObject& object) const
{
    switch (object.kind) {
    case StripObject::Kind::zoom: {
        const auto id = parsedUuid(object.id);
        const auto zoom = id ? document_.zoom(*id) : std::nullopt;
        return levelText(zoom ? zoom->scale : kStandardZoomLevel) + QStringLiteral("\u00D7");
    }
    case StripObject::Kind::skip: {
        if (!document_.edits().look.deadAir)
            return QStringLiteral("full speed");
        const auto skip = document_.skip(object.id);
        return AutoEdit::speedLabel(skip ? skip->rate : kUsualSkipRate);
    }
    case StripObject::Kind::clip:
        return QStringLiteral("Clip");
    case StripObject::Kind::blur:
        return QStringLiteral("Blur");
    case StripObject::Kind::voiceover:
        return QStringLiteral("Voice");
    }
    return {};
}

QString EditorModel::accessibilityLabel(const StripObject& object) const
{
    const QString span = QString::asprintf("%.1f to %.1f seconds", object.start, object.end);
    switch (object.kind) {
    case StripObject::Kind::zoom:
        return QStringLiteral("Zoom ") + label(object) + QStringLiteral(", ") + span;
    case StripObject::Kind::skip:
        return QStringLiteral("Dead air, ") + label(object) + QStringLiteral(", ") + span;
    case StripObject::Kind::clip:
        return QStringLiteral("Clip, ") + span;
    case StripObject::Kind::blur:
        return QStringLiteral("Blur, ") + span;
    case StripObject::Kind::voiceover:
        return QStringLiteral("Voiceover, ") + span;
    }
    return span;
}

QString EditorModel::removeLabel() const
{
    if (selection_ && selection_->kind == StripObject::Kind::clip)
        return QStringLiteral("Delete");
    if (selection_ && selection_->kind == StripObject::Kind::skip)
        return QStringLiteral("Play at full speed");
    return QStringLiteral("Remove");
}

} // namespace Surfaces
