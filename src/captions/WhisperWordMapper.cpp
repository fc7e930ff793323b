#include "captions/WhisperWordMapper.h"

#include <cmath>

namespace
{

QString strip(const QString& text)
{
    QString out = text;
    return out.remove(WhisperWordMapper::controlToken());
}

} // namespace

const QRegularExpression& WhisperWordMapper::controlToken()
{
    static const QRegularExpression pattern(QStringLiteral("<\\|[^|]*\\|>"));
    return pattern;
}

std::vector<WhisperWordMapper::Word> WhisperWordMapper::spread(const Segment& segment)
{
    std::vector<QString> pieces;
    QString piece;
    for (const QChar c : strip(segment.text)) {
        if (c.isSpace()) {
            if (!piece.isEmpty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces.push_back(piece);
    // Also refuses NaN times: the comparison is then false.
    if (pieces.empty() || !(segment.end > segment.start))
        return {};
    const double step = (segment.end - segment.start) / double(pieces.size());
    std::vector<Word> out;
    for (size_t i = 0; i < pieces.size(); ++i)
        out.push_back({ u' ' + pieces[i], segment.start + double(i) * step, segment.start + double(i + 1) * step });
    return out;
}

CaptionTranscriber::Words WhisperWordMapper::segments(const std::vector<Segment>& from, double duration)
{
    std::vector<Word> pieces;
    for (const Segment& segment : from) {
        const std::vector<Word> part = segment.words && !segment.words->empty() ? *segment.words : spread(segment);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }

    // A piece without a leading space continues the word before it (",", "n't"),
    // except in scripts written without spaces, where every piece stands alone.
    std::vector<Word> entries;
    for (const Word& piece : pieces) {
        const QString raw = strip(piece.text);
        const QString clean = raw.trimmed();
        if (clean.isEmpty() || !std::isfinite(piece.start) || !std::isfinite(piece.end))
            continue;
        const bool merge = !raw.isEmpty() && !raw.front().isSpace() && !entries.empty()
            && !CaptionTranscriber::isUnspacedScript(CaptionTranscriber::firstCharacter(clean))
            && !CaptionTranscriber::isUnspacedScript(CaptionTranscriber::lastCharacter(entries.back().text));
        if (merge) {
            entries.back().text += clean;
            entries.back().end = std::max(entries.back().end, piece.end);
        } else {
            entries.push_back({ clean, piece.start, piece.end });
        }
    }

    // Clamped to the kivo: starts never before 0 nor before the word before.
    const bool limited = duration > 0;
    CaptionTranscriber::Words out;
    double previous = 0;
    for (const Word& entry : entries) {
        const double s = std::max(entry.start, previous);
        if (limited && s >= duration)
            break;
        const double e = std::max(entry.end, s);
        out.push_back({ entry.text, s, (limited ? std::min(duration, e) : e) - s });
        previous = s;
    }
    return out;
}
