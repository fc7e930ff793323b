#include "edit/EditPlanElements.h"

#include "edit/EditPlanJson.h"
#include "edit/PlanNotice.h"

#include <algorithm>
#include <cmath>

namespace
{
QString notAnObject(const QString& what)
{
    return what + QStringLiteral(" is not a JSON object.");
}

QString badKey(const QString& what, const QString& key, const QString& expected)
{
    return what + QStringLiteral(" has no readable \"") + key + QStringLiteral("\" (") + expected
        + QStringLiteral(").");
}

// Reads a required number, or says which key is at fault.
std::expected<double, QString> requiredNumber(const QJsonObject& object, const QString& what, const QString& key)
{
    if (const auto value = planjson::number(object.value(key)))
        return *value;
    return std::unexpected(badKey(what, key, QStringLiteral("a number")));
}

std::expected<QUuid, QString> requiredId(const QJsonObject& object, const QString& what)
{
    if (const auto id = planjson::uuid(object.value(QStringLiteral("id"))))
        return *id;
    return std::unexpected(badKey(what, QStringLiteral("id"), QStringLiteral("a UUID")));
}
} // namespace

QString rawValue(CameraShape shape)
{
    switch (shape) {
    case CameraShape::circle:
        return QStringLiteral("circle");
    case CameraShape::card:
        return QStringLiteral("card");
    }
    return {};
}

std::optional<CameraShape> cameraShapeFromRaw(const QString& raw)
{
    for (CameraShape shape : allCameraShapes)
        if (rawValue(shape) == raw)
            return shape;
    return std::nullopt;
}

// MARK: TransitionSpec

QString rawValue(TransitionSpec::Kind kind)
{
    switch (kind) {
    case TransitionSpec::Kind::dipToBlack:
        return QStringLiteral("dipToBlack");
    case TransitionSpec::Kind::dipToBackdrop:
        return QStringLiteral("dipToBackdrop");
    case TransitionSpec::Kind::blur:
        return QStringLiteral("blur");
    case TransitionSpec::Kind::punch:
        return QStringLiteral("punch");
    }
    return {};
}

std::optional<TransitionSpec::Kind> TransitionSpec::kindFromRaw(const QString& raw)
{
    for (Kind kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString TransitionSpec::id(Kind kind)
{
    return rawValue(kind);
}

QJsonObject TransitionSpec::toJson() const
{
    return QJsonObject { { QStringLiteral("kind"), rawValue(kind) }, { QStringLiteral("duration"), duration } };
}

std::expected<TransitionSpec, QString> TransitionSpec::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(notAnObject(QStringLiteral("A transition")));
    const QJsonObject object = value.toObject();
    TransitionSpec spec;
    if (const auto raw = planjson::text(object.value(QStringLiteral("kind"))))
        spec.kind = kindFromRaw(*raw).value_or(Kind::dipToBlack);
    if (const auto duration = planjson::number(object.value(QStringLiteral("duration"))))
        spec.duration = *duration;
    return spec;
}

// MARK: SkipDecision

QString SkipDecision::id() const
{
    const double ms = std::trunc(span.start * 1000);
    // 2^63 is exactly representable; anything at or past it (or not finite) has
    // no integer form, so the id carries the number as text instead.
    constexpr double limit = 9223372036854775808.0;
    if (std::isfinite(ms) && ms > -limit && ms < limit)
        return QStringLiteral("skip-") + QString::number(static_cast<qint64>(ms));
    return QStringLiteral("skip-") + QString::number(ms);
}

QJsonObject SkipDecision::toJson() const
{
    return QJsonObject {
        { QStringLiteral("span"), span.toJson() },
        { QStringLiteral("keep"), keep },
        { QStringLiteral("rate"), rate },
    };
}

std::expected<SkipDecision, QString> SkipDecision::fromJson(const QJsonValue& value)
{
    const QString what = QStringLiteral("A skip");
    if (!value.isObject())
        return std::unexpected(notAnObject(what));
    const QJsonObject object = value.toObject();
    const auto span = IdleSpan::fromJson(object.value(QStringLiteral("span")));
    if (!span)
        return std::unexpected(what + QStringLiteral("'s span: ") + span.error());
    SkipDecision skip;
    skip.span = *span;
    if (planjson::present(object, QStringLiteral("keep"))) {
        const auto keep = planjson::flag(object.value(QStringLiteral("keep")));
        if (!keep)
            return std::unexpected(badKey(what, QStringLiteral("keep"), QStringLiteral("true or false")));
        skip.keep = *keep;
    }
    if (planjson::present(object, QStringLiteral("rate"))) {
        const auto rate = planjson::number(object.value(QStringLiteral("rate")));
        if (!rate)
            return std::unexpected(badKey(what, QStringLiteral("rate"), QStringLiteral("a number")));
        skip.rate = *rate;
    }
    return skip;
}

// MARK: CutRange

QJsonObject CutRange::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), planjson::uuidText(id) },
        { QStringLiteral("start"), start },
        { QStringLiteral("end"), end },
    };
    if (transition)
        object.insert(QStringLiteral("transition"), transition->toJson());
    return object;
}

std::expected<CutRange, QString> CutRange::fromJson(
    const QJsonValue& value, std::optional<qsizetype> index, const QString& sourceName)
{
    if (!value.isObject())
        return std::unexpected(notAnObject(QStringLiteral("A cut")));
    const QJsonObject object = value.toObject();
    CutRange cut;
    cut.id = planjson::uuid(object.value(QStringLiteral("id"))).value_or(QUuid::createUuid());
    if (planjson::present(object, QStringLiteral("transition")))
        if (const auto transition = TransitionSpec::fromJson(object.value(QStringLiteral("transition"))))
            cut.transition = *transition;
    const auto start = planjson::number(object.value(QStringLiteral("start")));
    const auto end = planjson::number(object.value(QStringLiteral("end")));
    if (start && end) {
        cut.start = *start;
        cut.end = *end;
        return cut;
    }
    // An empty cut is left for the plan's reader to remove with the other
    // cuts that remove no time.
    const QString label = index ? QStringLiteral("cut ") + QString::number(*index + 1) : QStringLiteral("a cut");
    PlanNotice::dropped(
        label, [&] { return PlanNotice::droppedCutsNotice(PlanNotice::source(sourceName), { label }); });
    return cut;
}

// MARK: MaskRegion

QString rawValue(MaskRegion::Style style)
{
    switch (style) {
    case MaskRegion::Style::blur:
        return QStringLiteral("blur");
    case MaskRegion::Style::pixelate:
        return QStringLiteral("pixelate");
    }
    return {};
}

std::optional<MaskRegion::Style> MaskRegion::styleFromRaw(const QString& raw)
{
    for (Style style : allStyles)
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

namespace
{
// One axis of a mask clamped into 0...1: origin and length.
std::pair<double, double> clampedAxis(double origin, double length)
{
    if (!std::isfinite(origin) || !std::isfinite(length))
        return { 0, 0 };
    const double from = std::clamp(origin, 0.0, 1.0);
    const double farEdge = std::clamp(origin + std::max(length, 0.0), 0.0, 1.0);
    return { from, std::max(farEdge - from, 0.0) };
}
} // namespace

QRectF MaskRegion::rect() const
{
    const auto [rx, rw] = clampedAxis(x, w);
    const auto [ry, rh] = clampedAxis(y, h);
    return QRectF(rx, ry, rw, rh);
}

QJsonObject MaskRegion::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), planjson::uuidText(id) },
        { QStringLiteral("x"), x },
        { QStringLiteral("y"), y },
        { QStringLiteral("w"), w },
        { QStringLiteral("h"), h },
        { QStringLiteral("start"), start },
        { QStringLiteral("end"), end },
        { QStringLiteral("style"), rawValue(style) },
    };
}

std::expected<MaskRegion, QString> MaskRegion::fromJson(const QJsonValue& value)
{
    const QString what = QStringLiteral("A mask");
    if (!value.isObject())
        return std::unexpected(notAnObject(what));
    const QJsonObject object = value.toObject();
    MaskRegion mask;
    const auto id = requiredId(object, what);
    if (!id)
        return std::unexpected(id.error());
    mask.id = *id;
    const std::pair<const char*, double*> numbers[] = {
        { "x", &mask.x },
        { "y", &mask.y },
        { "w", &mask.w },
        { "h", &mask.h },
        { "start", &mask.start },
        { "end", &mask.end },
    };
    for (const auto& [key, field] : numbers) {
        const auto number = requiredNumber(object, what, QLatin1String(key));
        if (!number)
            return std::unexpected(number.error());
        *field = *number;
    }
    const auto styleText = planjson::text(object.value(QStringLiteral("style")));
    const auto style = styleText ? styleFromRaw(*styleText) : std::nullopt;
    if (!style)
        return std::unexpected(badKey(what, QStringLiteral("style"), QStringLiteral("blur or pixelate")));
    mask.style = *style;
    return mask;
}

// MARK: TapMark

QJsonObject TapMark::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), planjson::uuidText(id) },
        { QStringLiteral("t"), t },
        { QStringLiteral("x"), x },
        { QStringLiteral("y"), y },
    };
}

std::expected<TapMark, QString> TapMark::fromJson(const QJsonValue& value)
{
    const QString what = QStringLiteral("A tap");
    if (!value.isObject())
        return std::unexpected(notAnObject(what));
    const QJsonObject object = value.toObject();
    TapMark tap;
    const auto id = requiredId(object, what);
    if (!id)
        return std::unexpected(id.error());
    tap.id = *id;
    const std::pair<const char*, double*> numbers[] = { { "t", &tap.t }, { "x", &tap.x }, { "y", &tap.y } };
    for (const auto& [key, field] : numbers) {
        const auto number = requiredNumber(object, what, QLatin1String(key));
        if (!number)
            return std::unexpected(number.error());
        *field = *number;
    }
    return tap;
}
