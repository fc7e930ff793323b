#pragma once

#include "edit/TimeRemap.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <array>
#include <expected>
#include <optional>

// The camera bubble's shape. The plan keeps the raw text rather than this value,
// so a shape a later version adds survives a read and a write.
enum class CameraShape { circle, card };
inline constexpr std::array<CameraShape, 2> allCameraShapes { CameraShape::circle, CameraShape::card };
QString rawValue(CameraShape shape);
std::optional<CameraShape> cameraShapeFromRaw(const QString& raw);

// A transition drawn around a cut, or the kivo's fade in or out.
struct TransitionSpec {
    enum class Kind { dipToBlack, dipToBackdrop, blur, punch };
    static constexpr std::array<Kind, 4> allKinds { Kind::dipToBlack, Kind::dipToBackdrop, Kind::blur, Kind::punch };
    static std::optional<Kind> kindFromRaw(const QString& raw);
    // The raw value is also the kind's id.
    static QString id(Kind kind);

    Kind kind = Kind::dipToBlack;
    // Seconds, before the time queries clamp it.
    double duration = 0.35;

    bool operator==(const TransitionSpec&) const = default;

    QJsonObject toJson() const;
    // Fails only for a value that is not an object; a missing or unknown kind
    // reads as dipToBlack, a missing or unreadable duration as 0.35.
    static std::expected<TransitionSpec, QString> fromJson(const QJsonValue& value);
};
QString rawValue(TransitionSpec::Kind kind);

// One dead-air span and whether it plays at normal speed or sped up.
struct SkipDecision {
    IdleSpan span;
    bool keep = false;
    // How many times faster the span plays when not kept.
    double rate = 4;

    bool operator==(const SkipDecision&) const = default;

    // "skip-" and the span's start in whole milliseconds, truncated toward zero.
    QString id() const;

    QJsonObject toJson() const;
    // "span" is required; a missing "keep" reads as false, a missing "rate" as 4.
    static std::expected<SkipDecision, QString> fromJson(const QJsonValue& value);
};

// A removed stretch of raw time, with an optional transition around it.
struct CutRange {
    QUuid id;
    double start = 0;
    double end = 0;
    std::optional<TransitionSpec> transition;

    bool operator==(const CutRange&) const = default;

    QJsonObject toJson() const;
    // Fails only for a value that is not an object. A missing id becomes a fresh
    // one; a cut without its start or end reads as 0...0 and is reported as
    // dropped (into the thread's open notice batch, or alone at once).
    // `index` is the cut's place in its list, for the notice's label.
    static std::expected<CutRange, QString> fromJson(
        const QJsonValue& value, std::optional<qsizetype> index, const QString& sourceName);
};

// A rectangle of the picture that is blurred or pixelated for a time.
struct MaskRegion {
    enum class Style { blur, pixelate };
    static constexpr std::array<Style, 2> allStyles { Style::blur, Style::pixelate };
    static std::optional<Style> styleFromRaw(const QString& raw);

    QUuid id;
    // Unit coordinates of the recorded picture, origin top left.
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    // Shows while start <= t < end, raw seconds.
    double start = 0;
    double end = 0;
    Style style = Style::blur;

    bool operator==(const MaskRegion&) const = default;

    // The rectangle clamped into the unit square.
    QRectF rect() const;

    QJsonObject toJson() const;
    // Every key is required; the error names the first key at fault.
    static std::expected<MaskRegion, QString> fromJson(const QJsonValue& value);
};
QString rawValue(MaskRegion::Style style);

// A tap shown on the picture like a recorded click.
struct TapMark {
    QUuid id;
    double t = 0;
    double x = 0;
    double y = 0;

    bool operator==(const TapMark&) const = default;

    QJsonObject toJson() const;
    // Every key is required; the error names the first key at fault.
    static std::expected<TapMark, QString> fromJson(const QJsonValue& value);
};
