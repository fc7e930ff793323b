#include "edit/KivoLook.h"

#include "edit/EditPlan.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

const KivoLook KivoLook::standard {};

QString rawValue(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return QStringLiteral("16:9");
    case KivoLook::Shape::vertical:
        return QStringLiteral("9:16");
    case KivoLook::Shape::square:
        return QStringLiteral("1:1");
    case KivoLook::Shape::iPhone:
        return QStringLiteral("phone");
    }
    return {};
}

QString rawValue(KivoLook::Corner corner)
{
    switch (corner) {
    case KivoLook::Corner::bottomLeft:
        return QStringLiteral("bl");
    case KivoLook::Corner::bottomRight:
        return QStringLiteral("br");
    case KivoLook::Corner::topLeft:
        return QStringLiteral("tl");
    case KivoLook::Corner::topRight:
        return QStringLiteral("tr");
    }
    return {};
}

QString rawValue(KivoLook::Backdrop backdrop)
{
    switch (backdrop) {
    case KivoLook::Backdrop::dawn:
        return QStringLiteral("dawn");
    case KivoLook::Backdrop::lagoon:
        return QStringLiteral("lagoon");
    case KivoLook::Backdrop::meadow:
        return QStringLiteral("meadow");
    case KivoLook::Backdrop::ember:
        return QStringLiteral("ember");
    case KivoLook::Backdrop::graphite:
        return QStringLiteral("graphite");
    case KivoLook::Backdrop::paper:
        return QStringLiteral("paper");
    case KivoLook::Backdrop::desk:
        return QStringLiteral("desk");
    }
    return {};
}

namespace
{

template <class Enum, size_t N> std::optional<Enum> caseNamed(QStringView raw, const std::array<Enum, N>& cases)
{
    for (Enum candidate : cases) {
        if (rawValue(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

template <class Enum, size_t N>
void readCase(const QJsonObject& object, const char* key, const std::array<Enum, N>& cases, Enum& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return;
    if (auto found = caseNamed(value.toString(), cases))
        field = *found;
}

void readBool(const QJsonObject& object, const char* key, bool& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isBool())
        field = value.toBool();
}

void readUnit(const QJsonObject& object, const char* key, double& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return;
    field = std::clamp(number, 0.0, 1.0);
}

} // namespace

std::optional<KivoLook::Shape> lookShapeFromRawValue(QStringView raw)
{
    return caseNamed(raw, KivoLook::allShapes);
}

std::optional<KivoLook::Corner> lookCornerFromRawValue(QStringView raw)
{
    return caseNamed(raw, KivoLook::allCorners);
}

std::optional<KivoLook::Backdrop> lookBackdropFromRawValue(QStringView raw)
{
    return caseNamed(raw, KivoLook::allBackdrops);
}

std::expected<KivoLook, DecodingError> KivoLook::fromJSON(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(DecodingError::typeMismatch({}, QStringLiteral("a JSON object"), value));
    const QJsonObject object = value.toObject();
    KivoLook look = standard;
    readCase(object, "shape", allShapes, look.shape);
    readBool(object, "clickRings", look.clickRings);
    readBool(object, "spotlight", look.spotlight);
    readBool(object, "keys", look.keys);
    readBool(object, "cameraBubble", look.cameraBubble);
    readBool(object, "captions", look.captions);
    readCase(object, "bubbleCorner", allCorners, look.bubbleCorner);
    readCase(object, "backdrop", allBackdrops, look.backdrop);
    readUnit(object, "padding", look.padding);
    readUnit(object, "corners", look.corners);
    readUnit(object, "shadow", look.shadow);
    readUnit(object, "cursorGlide", look.cursorGlide);
    readBool(object, "deadAir", look.deadAir);
    readUnit(object, "zoomBlur", look.zoomBlur);
    return look;
}

namespace
{

struct Member {
    const char* key;
    QJsonValue value;
};

std::array<Member, 14> members(const KivoLook& look)
{
    return { {
        { "shape", rawValue(look.shape) },
        { "clickRings", look.clickRings },
        { "spotlight", look.spotlight },
        { "keys", look.keys },
        { "cameraBubble", look.cameraBubble },
        { "captions", look.captions },
        { "bubbleCorner", rawValue(look.bubbleCorner) },
        { "backdrop", rawValue(look.backdrop) },
        { "padding", look.padding },
        { "corners", look.corners },
        { "shadow", look.shadow },
        { "cursorGlide", look.cursorGlide },
        { "deadAir", look.deadAir },
        { "zoomBlur", look.zoomBlur },
    } };
}

std::optional<EncodingError> unencodable(const std::array<Member, 14>& all)
{
    for (const Member& member : all) {
        if (member.value.isDouble() && !std::isfinite(member.value.toDouble()))
            return EncodingError::notFinite(QLatin1String(member.key));
    }
    return std::nullopt;
}

} // namespace

std::expected<QJsonObject, EncodingError> KivoLook::toJSON() const
{
    if (auto error = unencodable(members(*this)))
        return std::unexpected(*error);
    QJsonObject object;
    for (const Member& member : members(*this))
        object.insert(QLatin1String(member.key), member.value);
    return object;
}

std::expected<QByteArray, EncodingError> KivoLook::encodedInFieldOrder() const
{
    const auto all = members(*this);
    if (auto error = unencodable(all))
        return std::unexpected(*error);
    QByteArray bytes = "{";
    bool first = true;
    for (const Member& member : all) {
        if (!first)
            bytes += ',';
        first = false;
        bytes += '"';
        bytes += member.key;
        bytes += "\":";
        // Let Qt format each value so numbers read back exactly as it writes them elsewhere.
        QByteArray one = QJsonDocument(QJsonArray { member.value }).toJson(QJsonDocument::Compact);
        bytes += one.mid(1, one.size() - 2);
    }
    bytes += '}';
    return bytes;
}

KivoLook KivoLook::fitted(bool isPhoneKivo, bool hasCaptions) const
{
    KivoLook look = *this;
    if (look.shape == Shape::iPhone && !isPhoneKivo)
        look.shape = Shape::landscape;
    look.captions = captions && hasCaptions;
    return look;
}

namespace
{

// Halves away from zero. A number that is not finite has no whole value and
// counts as 0; one beyond the 64-bit range saturates. Neither may reach the
// conversion, where it is undefined.
qint64 wholeRounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (rounded >= kTwoTo63)
        return std::numeric_limits<qint64>::max();
    if (rounded < -kTwoTo63)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

KivoLook::Backdrop kivo3Backdrop(StageSpec::Backdrop::Kind kind, bool someCardValue)
{
    using K = StageSpec::Backdrop::Kind;
    using B = KivoLook::Backdrop;
    switch (kind) {
    case K::gradient:
    case K::plum:
        return B::dawn;
    case K::wallpaper:
        return B::desk;
    case K::cobalt:
    case K::ocean:
        return B::lagoon;
    case K::none:
        return someCardValue ? B::graphite : KivoLook::standard.backdrop;
    case K::graphite:
    case K::slate:
    case K::solid:
    case K::duo:
    case K::image:
        return B::graphite;
    }
    return B::graphite;
}

} // namespace

StageSpec KivoLook::stageSpec() const
{
    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::none);
    spec.paddingPX = wholeRounded(padding * 160);
    spec.cornersPX = wholeRounded(corners * 24);
    spec.shadowPercent = wholeRounded(shadow * 80);
    spec.cursorSize = 100;
    spec.cursorHideWhenIdle = true;
    spec.cursorSpotlight = spotlight;
    spec.card = StageSpec::CardLook { padding * 0.16, corners * 0.034, shadow, std::nullopt };
    spec.clickStyle = clickRings ? ClickStyle::ring : ClickStyle::none;
    spec.clickTint = ClickTint::white;
    spec.zoomStyle = ZoomStyle::smooth;
    spec.captionLook = StageSpec::CaptionLook::pill;
    spec.captionSize = StageSpec::CaptionSize::medium;
    spec.captionPlace = StageSpec::CaptionPlace::bottom;
    return spec;
}

KivoLook KivoLook::fromKivo3(const std::optional<StageSpec>& stage, const EditPlan& plan)
{
    // Without a stage file the older version drew a bare stage with ring clicks.
    StageSpec older;
    older.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::none);
    older.paddingPX = 0;
    older.cornersPX = 0;
    older.shadowPercent = 0;
    older.clickStyle = ClickStyle::ring;
    older.cursorSpotlight = false;
    const StageSpec& spec = stage ? *stage : older;

    KivoLook look = standard;
    look.clickRings = spec.clickStyle != ClickStyle::none;
    look.spotlight = spec.cursorSpotlight;

    const QString code = plan.cameraCorner.value_or(QStringLiteral("bl"));
    look.cameraBubble = code != QLatin1String("off");
    look.bubbleCorner = lookCornerFromRawValue(code).value_or(Corner::bottomLeft);

    const bool someCardValue = spec.paddingPX != 0 || spec.cornersPX != 0 || spec.shadowPercent != 0;
    if (someCardValue) {
        // Taken as they were: an older stage could go past what the look panel offers.
        look.padding = double(spec.paddingPX) / 160;
        look.corners = double(spec.cornersPX) / 24;
        look.shadow = double(spec.shadowPercent) / 80;
    }
    look.backdrop = kivo3Backdrop(spec.backdrop.kind, someCardValue);
    return look;
}
