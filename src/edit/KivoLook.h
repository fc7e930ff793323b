#pragma once

#include "library/folders/DecodingError.h"
#include "stage/values/StageSpec.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <expected>
#include <optional>

struct EditPlan;

// How one kivo is dressed on the stage. A plain value: the editor's look panel,
// saved looks and the edits file all hold copies of it.
struct KivoLook {
    enum class Shape { landscape, vertical, square, iPhone };
    enum class Corner { bottomLeft, bottomRight, topLeft, topRight };
    enum class Backdrop { dawn, lagoon, meadow, ember, graphite, paper, desk };

    static constexpr std::array<Shape, 4> allShapes { Shape::landscape, Shape::vertical, Shape::square, Shape::iPhone };
    static constexpr std::array<Corner, 4> allCorners { Corner::bottomLeft, Corner::bottomRight, Corner::topLeft,
        Corner::topRight };
    static constexpr std::array<Backdrop, 7> allBackdrops { Backdrop::dawn, Backdrop::lagoon, Backdrop::meadow,
        Backdrop::ember, Backdrop::graphite, Backdrop::paper, Backdrop::desk };

    Shape shape = Shape::landscape;
    bool clickRings = true;
    bool spotlight = false;
    bool keys = true;
    bool cameraBubble = false;
    bool captions = false;
    Corner bubbleCorner = Corner::bottomLeft;
    Backdrop backdrop = Backdrop::dawn;
    double padding = 0.5; // 0...1
    double corners = 0.5; // 0...1
    double shadow = 0.6; // 0...1
    double cursorGlide = 0.6; // 0...1
    bool deadAir = true; // false: every skip plays at normal speed
    double zoomBlur = 0; // 0...1

    bool operator==(const KivoLook&) const = default;

    // The look new kivos wear when none is saved for them.
    static const KivoLook standard;

    // Reads a look field by field: a missing, null, mistyped or unknown value
    // keeps the standard value of its field, and the five numbers are clamped to
    // 0...1. Fails only when `value` is not a JSON object.
    static std::expected<KivoLook, DecodingError> fromJSON(const QJsonValue& value);

    // All 14 keys. A QJsonObject keeps its keys sorted; encodedInFieldOrder()
    // gives the compact bytes with the keys in field order. A number that is not
    // finite has no JSON form and fails the encoding.
    std::expected<QJsonObject, EncodingError> toJSON() const;
    std::expected<QByteArray, EncodingError> encodedInFieldOrder() const;

    // The look adjusted to one kivo: the phone shape only on a phone kivo,
    // captions only where the kivo has some.
    KivoLook fitted(bool isPhoneKivo, bool hasCaptions) const;

    // The stage description the compositor starts from. Its backdrop is none:
    // the compositor paints the look's own backdrop.
    StageSpec stageSpec() const;

    // The look of a kivo made by the previous version, from its older stage
    // description (none when it had no readable one) and its edit plan.
    static KivoLook fromKivo3(const std::optional<StageSpec>& stage, const EditPlan& plan);
};

QString rawValue(KivoLook::Shape shape);
QString rawValue(KivoLook::Corner corner);
QString rawValue(KivoLook::Backdrop backdrop);

std::optional<KivoLook::Shape> lookShapeFromRawValue(QStringView raw);
std::optional<KivoLook::Corner> lookCornerFromRawValue(QStringView raw);
std::optional<KivoLook::Backdrop> lookBackdropFromRawValue(QStringView raw);

// The enumerations hash by raw value.
inline size_t qHash(KivoLook::Shape shape, size_t seed = 0)
{
    return qHash(rawValue(shape), seed);
}
inline size_t qHash(KivoLook::Corner corner, size_t seed = 0)
{
    return qHash(rawValue(corner), seed);
}
inline size_t qHash(KivoLook::Backdrop backdrop, size_t seed = 0)
{
    return qHash(rawValue(backdrop), seed);
}
