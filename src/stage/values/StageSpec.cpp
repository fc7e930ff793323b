#include "stage/values/StageSpec.h"

#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace
{

const QString kStoredKey = QStringLiteral("stageSpec");

// Largest blur an image backdrop may ask for, in the stage description's pixel unit.
constexpr qint64 kMaxImageBlur = 60;

struct NamedBackdrop {
    const char* name;
    StageSpec::Backdrop::Kind kind;
};

// The JSON names of the payload-free backdrops; the reader and the writer both go through it.
constexpr std::array<NamedBackdrop, 8> kNamedRaw { {
    { "none", StageSpec::Backdrop::Kind::none },
    { "graphite", StageSpec::Backdrop::Kind::graphite },
    { "slate", StageSpec::Backdrop::Kind::slate },
    { "gradient", StageSpec::Backdrop::Kind::gradient },
    { "wallpaper", StageSpec::Backdrop::Kind::wallpaper },
    { "cobalt", StageSpec::Backdrop::Kind::cobalt },
    { "ocean", StageSpec::Backdrop::Kind::ocean },
    { "plum", StageSpec::Backdrop::Kind::plum },
} };

StageSpec::CodingError expected(const char* what, const QString& key, const QJsonValue& found)
{
    const QString where = key.isEmpty() ? QString() : QStringLiteral(" for \"%1\"").arg(key);
    QString kind;
    switch (found.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        kind = QStringLiteral("null");
        break;
    case QJsonValue::Bool:
        kind = QStringLiteral("a Boolean");
        break;
    case QJsonValue::Double:
        kind = QStringLiteral("a number");
        break;
    case QJsonValue::String:
        kind = QStringLiteral("a string");
        break;
    case QJsonValue::Array:
        kind = QStringLiteral("an array");
        break;
    case QJsonValue::Object:
        kind = QStringLiteral("an object");
        break;
    }
    return { QStringLiteral("Expected %1%2 but found %3 instead.").arg(QLatin1String(what), where, kind) };
}

// A JSON number that is a whole number within 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 one = value.toInteger(0);
    const qint64 other = value.toInteger(1);
    if (one != other)
        return std::nullopt;
    return one;
}

std::expected<QString, StageSpec::CodingError> requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::unexpected(expected("a string", QLatin1String(key), value));
    return value.toString();
}

std::expected<double, StageSpec::CodingError> requiredNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::unexpected(expected("a number", QLatin1String(key), value));
    return value.toDouble();
}

template <class Enum, size_t N> std::optional<Enum> caseNamed(QStringView raw, const std::array<Enum, N>& cases)
{
    for (Enum candidate : cases) {
        if (rawValue(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

template <class Enum, size_t N>
Enum readCase(const QJsonObject& object, const char* key, const std::array<Enum, N>& cases, Enum fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return fallback;
    return caseNamed(value.toString(), cases).value_or(fallback);
}

qint64 readInteger(const QJsonObject& object, const char* key, qint64 fallback, qint64 low, qint64 high)
{
    return std::clamp(wholeNumber(object.value(QLatin1String(key))).value_or(fallback), low, high);
}

bool readBool(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace

// Backdrop

StageSpec::Backdrop StageSpec::Backdrop::named(Kind kind)
{
    Backdrop backdrop;
    backdrop.kind = kind;
    return backdrop;
}

StageSpec::Backdrop StageSpec::Backdrop::solid(const QString& hex)
{
    Backdrop backdrop = named(Kind::solid);
    backdrop.hex = hex;
    return backdrop;
}

StageSpec::Backdrop StageSpec::Backdrop::duo(const QString& a, const QString& b)
{
    Backdrop backdrop = named(Kind::duo);
    backdrop.a = a;
    backdrop.b = b;
    return backdrop;
}

StageSpec::Backdrop StageSpec::Backdrop::image(const QString& path, qint64 blur)
{
    Backdrop backdrop = named(Kind::image);
    backdrop.path = path;
    backdrop.blur = blur;
    return backdrop;
}

bool StageSpec::Backdrop::operator==(const Backdrop& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::solid:
        return hex == other.hex;
    case Kind::duo:
        return a == other.a && b == other.b;
    case Kind::image:
        return path == other.path && blur == other.blur;
    default:
        return true;
    }
}

std::expected<StageSpec::Backdrop, StageSpec::CodingError> StageSpec::Backdrop::fromJSON(const QJsonValue& value)
{
    if (value.isString()) {
        const QString name = value.toString();
        for (const NamedBackdrop& named : kNamedRaw) {
            if (name == QLatin1String(named.name))
                return Backdrop::named(named.kind);
        }
        return std::unexpected(CodingError { QStringLiteral("Unknown backdrop \"%1\"").arg(name) });
    }
    if (!value.isObject())
        return std::unexpected(expected("a backdrop name or object", {}, value));
    const QJsonObject object = value.toObject();
    const auto kind = requiredString(object, "kind");
    if (!kind)
        return std::unexpected(kind.error());
    if (*kind == QLatin1String("solid")) {
        const auto hex = requiredString(object, "hex");
        if (!hex)
            return std::unexpected(hex.error());
        return solid(*hex);
    }
    if (*kind == QLatin1String("duo")) {
        const auto a = requiredString(object, "a");
        if (!a)
            return std::unexpected(a.error());
        const auto b = requiredString(object, "b");
        if (!b)
            return std::unexpected(b.error());
        return duo(*a, *b);
    }
    if (*kind == QLatin1String("image")) {
        const auto path = requiredString(object, "path");
        if (!path)
            return std::unexpected(path.error());
        const qint64 blur = wholeNumber(object.value(QLatin1String("blur"))).value_or(0);
        return image(*path, std::clamp<qint64>(blur, 0, kMaxImageBlur));
    }
    return std::unexpected(CodingError { QStringLiteral("Unknown backdrop kind \"%1\"").arg(*kind) });
}

QJsonValue StageSpec::Backdrop::toJSON() const
{
    switch (kind) {
    case Kind::solid:
        return QJsonObject { { QStringLiteral("kind"), QStringLiteral("solid") }, { QStringLiteral("hex"), hex } };
    case Kind::duo:
        return QJsonObject { { QStringLiteral("kind"), QStringLiteral("duo") }, { QStringLiteral("a"), a },
            { QStringLiteral("b"), b } };
    case Kind::image:
        return QJsonObject { { QStringLiteral("kind"), QStringLiteral("image") }, { QStringLiteral("path"), path },
            { QStringLiteral("blur"), blur } };
    default:
        break;
    }
    for (const NamedBackdrop& named : kNamedRaw) {
        if (named.kind == kind)
            return QLatin1String(named.name);
    }
    return QStringLiteral("none");
}

std::optional<StageRGB> StageSpec::Backdrop::rgb(QStringView hex)
{
    if (hex.startsWith(u'#'))
        hex = hex.mid(1);
    if (hex.size() != 6)
        return std::nullopt;
    uint value = 0;
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        uint digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return StageRGB { ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0 };
}

// Card look

std::expected<StageSpec::CardLook, StageSpec::CodingError> StageSpec::CardLook::fromJSON(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(expected("a card object", {}, value));
    const QJsonObject object = value.toObject();
    CardLook card;
    for (auto [key, field] : { std::pair { "padding", &card.padding }, std::pair { "corners", &card.corners },
             std::pair { "shadow", &card.shadow } }) {
        const auto number = requiredNumber(object, key);
        if (!number)
            return std::unexpected(number.error());
        *field = *number;
    }
    const QJsonValue backdrop = object.value(QLatin1String("backdrop"));
    if (backdrop.isString())
        card.backdrop = backdrop.toString();
    else if (!backdrop.isNull() && !backdrop.isUndefined())
        return std::unexpected(expected("a string", QStringLiteral("backdrop"), backdrop));
    return card;
}

std::expected<QJsonObject, StageSpec::CodingError> StageSpec::CardLook::toJSON() const
{
    for (auto [key, number] :
        { std::pair { "padding", padding }, std::pair { "corners", corners }, std::pair { "shadow", shadow } }) {
        if (!std::isfinite(number))
            return std::unexpected(
                CodingError { QStringLiteral("The card's %1 is not a finite number, so it cannot be written as JSON.")
                                  .arg(QLatin1String(key)) });
    }
    QJsonObject object { { QStringLiteral("padding"), padding }, { QStringLiteral("corners"), corners },
        { QStringLiteral("shadow"), shadow } };
    if (backdrop)
        object.insert(QStringLiteral("backdrop"), *backdrop);
    return object;
}

QList<StageSpec::CardLook::ShadowLayer> StageSpec::CardLook::shadowLayers() const
{
    // Below this the shadow would not show; NaN lands here too.
    if (!(shadow > 0.005))
        return {};
    const double s = std::min(shadow, 1.2);
    return { { 0.035 * s, 0.1 * s, 0.42 * s }, { 0.004 * s, 0.014 * s, 0.22 * s } };
}

// Caption enumerations

QString rawValue(StageSpec::CaptionLook look)
{
    switch (look) {
    case StageSpec::CaptionLook::pill:
        return QStringLiteral("pill");
    case StageSpec::CaptionLook::bold:
        return QStringLiteral("bold");
    case StageSpec::CaptionLook::minimal:
        return QStringLiteral("minimal");
    }
    return {};
}

QString rawValue(StageSpec::CaptionSize size)
{
    switch (size) {
    case StageSpec::CaptionSize::small:
        return QStringLiteral("small");
    case StageSpec::CaptionSize::medium:
        return QStringLiteral("medium");
    case StageSpec::CaptionSize::large:
        return QStringLiteral("large");
    }
    return {};
}

QString rawValue(StageSpec::CaptionPlace place)
{
    switch (place) {
    case StageSpec::CaptionPlace::bottom:
        return QStringLiteral("bottom");
    case StageSpec::CaptionPlace::top:
        return QStringLiteral("top");
    }
    return {};
}

std::optional<StageSpec::CaptionLook> captionLookFromRawValue(QStringView raw)
{
    return caseNamed(raw, StageSpec::allCaptionLooks);
}

std::optional<StageSpec::CaptionSize> captionSizeFromRawValue(QStringView raw)
{
    return caseNamed(raw, StageSpec::allCaptionSizes);
}

std::optional<StageSpec::CaptionPlace> captionPlaceFromRawValue(QStringView raw)
{
    return caseNamed(raw, StageSpec::allCaptionPlaces);
}

// StageSpec

std::expected<StageSpec, StageSpec::CodingError> StageSpec::fromJSON(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(expected("a stage description object", {}, value));
    const QJsonObject object = value.toObject();
    StageSpec spec;
    spec.backdrop = Backdrop::fromJSON(object.value(QLatin1String("backdrop")))
                        .value_or(Backdrop::named(Backdrop::Kind::gradient));
    spec.paddingPX = readInteger(object, "paddingPX", 56, 0, 160);
    spec.cornersPX = readInteger(object, "cornersPX", 10, 0, 24);
    spec.shadowPercent = readInteger(object, "shadowPercent", 35, 0, 80);
    spec.cursorSize = readInteger(object, "cursorSize", 100, 60, 220);
    spec.cursorHideWhenIdle = readBool(object, "cursorHideWhenIdle", true);
    spec.cursorSpotlight = readBool(object, "cursorSpotlight", false);
    spec.clickStyle = readCase(object, "clickStyle", allClickStyles, ClickStyle::ring);
    spec.clickTint = readCase(object, "clickTint", allClickTints, ClickTint::white);
    spec.zoomStyle = readCase(object, "zoomStyle", allZoomStyles, ZoomStyle::smooth);
    spec.captionLook = readCase(object, "captionLook", allCaptionLooks, CaptionLook::pill);
    spec.captionSize = readCase(object, "captionSize", allCaptionSizes, CaptionSize::medium);
    spec.captionPlace = readCase(object, "captionPlace", allCaptionPlaces, CaptionPlace::bottom);
    const QJsonValue card = object.value(QLatin1String("card"));
    if (!card.isNull() && !card.isUndefined()) {
        if (auto read = CardLook::fromJSON(card))
            spec.card = *read;
    }
    return spec;
}

std::expected<StageSpec, StageSpec::CodingError> StageSpec::fromJSONData(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(CodingError { QStringLiteral("The given data was not valid JSON.") });
    if (!document.isObject())
        return std::unexpected(expected("a stage description object", {}, QJsonValue(document.array())));
    return fromJSON(document.object());
}

std::expected<QJsonObject, StageSpec::CodingError> StageSpec::toJSON() const
{
    QJsonObject object {
        { QStringLiteral("backdrop"), backdrop.toJSON() },
        { QStringLiteral("paddingPX"), paddingPX },
        { QStringLiteral("cornersPX"), cornersPX },
        { QStringLiteral("shadowPercent"), shadowPercent },
        { QStringLiteral("cursorSize"), cursorSize },
        { QStringLiteral("cursorHideWhenIdle"), cursorHideWhenIdle },
        { QStringLiteral("cursorSpotlight"), cursorSpotlight },
        { QStringLiteral("clickStyle"), rawValue(clickStyle) },
        { QStringLiteral("clickTint"), rawValue(clickTint) },
        { QStringLiteral("zoomStyle"), rawValue(zoomStyle) },
        { QStringLiteral("captionLook"), rawValue(captionLook) },
        { QStringLiteral("captionSize"), rawValue(captionSize) },
        { QStringLiteral("captionPlace"), rawValue(captionPlace) },
    };
    if (card) {
        auto written = card->toJSON();
        if (!written)
            return std::unexpected(written.error());
        object.insert(QStringLiteral("card"), *written);
    }
    return object;
}

StageSpec StageSpec::stored(const platform::Defaults& defaults)
{
    const auto value = defaults.object(kStoredKey);
    if (!value || value->typeId() != QMetaType::QByteArray)
        return StageSpec();
    return fromJSONData(value->toByteArray()).value_or(StageSpec());
}

StageSpec StageSpec::stored()
{
    return stored(platform::Defaults::standard());
}

bool StageSpec::store(platform::Defaults& defaults) const
{
    const auto object = toJSON();
    if (!object)
        return false;
    return defaults.set(kStoredKey, QJsonDocument(*object).toJson(QJsonDocument::Compact));
}

void StageSpec::clearWorking(const QString& moviePath)
{
    (void)platform::files::removeFile(platform::files::sidecarPath(moviePath, QStringLiteral("stage.working.json")));
}
