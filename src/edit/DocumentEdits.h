#pragma once

#include <QString>
#include <QUuid>

// The zoom sizes offered in the editor: scale 1.4, 1.8 and 2.4.
enum class ZoomLevel { subtle, standard, close };

// What a dead-air skip does: play 2, 4 or 8 times faster, or at normal speed.
enum class PauseSpeed { x2, x4, x8, fullSpeed };

// A closed range of raw seconds.
struct RawRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const RawRange&) const = default;
};

// The outcome of cutting a clip at the playhead: the new right-hand clip, or a
// sentence for the person.
class SplitResult
{
public:
    enum class Kind { split, refused };

    static SplitResult split(const QUuid& right) { return SplitResult(Kind::split, right, {}); }
    static SplitResult refused(const QString& sentence) { return SplitResult(Kind::refused, {}, sentence); }

    Kind kind() const { return kind_; }
    const QUuid& right() const { return right_; }
    const QString& sentence() const { return sentence_; }

    bool operator==(const SplitResult&) const = default;

private:
    SplitResult(Kind kind, const QUuid& right, const QString& sentence)
        : kind_(kind)
        , right_(right)
        , sentence_(sentence)
    {
    }
    Kind kind_;
    QUuid right_;
    QString sentence_;
};
