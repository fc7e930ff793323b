#include "suite/graph/Moment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cmath>

namespace suite
{

using namespace std::chrono;

const Moment::Kind Moment::Kind::recorded { "recorded" };
const Moment::Kind Moment::Kind::exported { "exported" };
const Moment::Kind Moment::Kind::met { "met" };
const Moment::Kind Moment::Kind::decided { "decided" };
const Moment::Kind Moment::Kind::promised { "promised" };
const Moment::Kind Moment::Kind::retracted { "retracted" };
const Moment::Kind Moment::Kind::restored { "restored" };

const Moment::Entity::Kind Moment::Entity::Kind::person { "person" };
const Moment::Entity::Kind Moment::Entity::Kind::document { "document" };
const Moment::Entity::Kind Moment::Entity::Kind::place { "place" };
const Moment::Entity::Kind Moment::Entity::Kind::symbol { "symbol" };

const QList<Moment::Kind>& Moment::Kind::known()
{
    static const QList<Kind> kinds { recorded, exported, met, decided, promised, retracted, restored };
    return kinds;
}

const QList<Moment::Kind>& Moment::Kind::bookkeeping()
{
    static const QList<Kind> kinds { retracted, restored };
    return kinds;
}

bool Moment::Kind::isKnown() const
{
    return known().contains(*this);
}
bool Moment::Kind::isBookkeeping() const
{
    return bookkeeping().contains(*this);
}

// ---- timestamps

QString Moment::formatTimestamp(Instant ts)
{
    const auto ms = floor<milliseconds>(ts);
    const auto day = floor<days>(ms);
    const year_month_day date { day };
    const hh_mm_ss time { ms - day };
    return QString::asprintf("%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()),
        int(time.subseconds().count()));
}

namespace
{

// Reads `count` decimal digits at `at`; none when any is not a digit.
std::optional<int> digits(const QString& text, qsizetype at, int count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<Instant> Moment::parseTimestamp(const QString& text)
{
    // YYYY-MM-DDTHH:MM:SS[.f{1,9}](Z|+HH:MM|-HH:MM)
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T'
        || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const year_month_day date { year(*y), month(unsigned(*mo)), day(unsigned(*d)) };
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    qsizetype at = 19;
    nanoseconds fraction { 0 };
    if (text[at] == u'.') {
        ++at;
        qint64 value = 0;
        int count = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            if (++count > 9)
                return std::nullopt;
            value = value * 10 + (text[at].unicode() - u'0');
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        for (int i = count; i < 9; ++i)
            value *= 10;
        fraction = nanoseconds(value);
    }
    if (at >= text.size())
        return std::nullopt;
    minutes offset { 0 };
    if (text[at] == u'Z') {
        ++at;
    } else if (text[at] == u'+' || text[at] == u'-') {
        const auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
        if (!oh || !om || text.size() < at + 6 || text[at + 3] != u':' || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        if (text[at] == u'-')
            offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    // In whole seconds first: the clock's nanoseconds hold only about 1677 to 2262,
    // and a year outside that is refused rather than wrapped.
    const sys_seconds utc = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) - offset;
    constexpr sys_seconds earliest = ceil<seconds>(Instant::min()) + seconds(1);
    constexpr sys_seconds latest = floor<seconds>(Instant::max()) - seconds(1);
    if (utc < earliest || utc > latest)
        return std::nullopt;
    return time_point_cast<Instant::duration>(utc) + duration_cast<Instant::duration>(fraction);
}

// ---- retractions

std::optional<QString> Moment::Retraction::sourceKey() const
{
    if (!source)
        return std::nullopt;
    return sourceKey(app, *source);
}

QString Moment::Retraction::key(const QString& app, Instant ts)
{
    return app + u'|' + formatTimestamp(ts);
}

QString Moment::Retraction::sourceKey(const QString& app, const QString& source)
{
    return app + u'|' + source;
}

bool Moment::Retraction::claims(const Moment& moment) const
{
    if (app != moment.app)
        return false;
    if (source && moment.source)
        return *source == *moment.source;
    return formatTimestamp(ts) == formatTimestamp(moment.ts);
}

void Moment::Retraction::Index::insert(const Retraction& retraction)
{
    if (const auto key = retraction.sourceKey())
        bySource_[*key].append(retraction);
    byInstant_[retraction.key()].append(retraction);
}

bool Moment::Retraction::Index::claims(const Moment& moment) const
{
    const auto anyClaims = [&](const QHash<QString, QList<Retraction>>& map, const QString& key) {
        const auto it = map.constFind(key);
        if (it == map.cend())
            return false;
        for (const Retraction& r : *it) {
            if (r.claims(moment))
                return true;
        }
        return false;
    };
    if (moment.source && anyClaims(bySource_, sourceKey(moment.app, *moment.source)))
        return true;
    return anyClaims(byInstant_, key(moment.app, moment.ts));
}

// ---- lines

QString Moment::describe(LineError error)
{
    switch (error) {
    case LineError::notUTF8:
        return QStringLiteral("The moment could not be encoded as UTF-8 text.");
    case LineError::containsNewline:
        return QStringLiteral("The encoded moment contains a raw newline, which would corrupt the JSONL stream.");
    }
    return {};
}

namespace
{

// A text with an unpaired surrogate has no UTF-8 form.
bool isWellFormed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::expected<QString, Moment::LineError> Moment::jsonLine() const
{
    bool wellFormed = isWellFormed(app) && isWellFormed(kind.rawValue) && isWellFormed(title)
        && isWellFormed(detail.value_or(QString())) && isWellFormed(source.value_or(QString()));
    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), schemaVersion);
    object.insert(QStringLiteral("ts"), formatTimestamp(ts));
    object.insert(QStringLiteral("app"), app);
    object.insert(QStringLiteral("kind"), kind.rawValue);
    object.insert(QStringLiteral("title"), title);
    if (detail)
        object.insert(QStringLiteral("detail"), *detail);
    if (!entities.isEmpty()) {
        QJsonArray list;
        for (const Entity& entity : entities) {
            wellFormed = wellFormed && isWellFormed(entity.type.rawValue) && isWellFormed(entity.name);
            list.append(QJsonObject {
                { QStringLiteral("type"), entity.type.rawValue }, { QStringLiteral("name"), entity.name } });
        }
        object.insert(QStringLiteral("entities"), list);
    }
    if (sensitive)
        object.insert(QStringLiteral("sensitive"), true);
    if (source)
        object.insert(QStringLiteral("source"), *source);
    if (retracts) {
        wellFormed = wellFormed && isWellFormed(retracts->app) && isWellFormed(retracts->source.value_or(QString()));
        QJsonObject wire { { QStringLiteral("app"), retracts->app },
            { QStringLiteral("ts"), formatTimestamp(retracts->ts) } };
        if (retracts->source)
            wire.insert(QStringLiteral("source"), *retracts->source);
        object.insert(QStringLiteral("retracts"), wire);
    }
    if (!wellFormed)
        return std::unexpected(LineError::notUTF8);
    // Qt writes keys sorted, compact, with "/" plain and other characters as UTF-8.
    const QString line = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (line.contains(u'\n'))
        return std::unexpected(LineError::containsNewline);
    return line;
}

namespace
{

using DecodeError = Moment::DecodeError;

DecodeError missing(const QString& key)
{
    return { key, QStringLiteral("No value associated with key \"%1\".").arg(key) };
}

DecodeError wrongType(const QString& key, const char* expected)
{
    return { key, QStringLiteral("Expected %1 under \"%2\".").arg(QLatin1String(expected), key) };
}

std::expected<QString, DecodeError> requiredText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isString())
        return std::unexpected(wrongType(key, "a string"));
    return value.toString();
}

// Absent and null give none; another type than text rejects the line.
std::expected<std::optional<QString>, DecodeError> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::unexpected(wrongType(key, "a string"));
    return std::optional<QString>(value.toString());
}

} // namespace

std::expected<Moment, DecodeError> Moment::fromJsonLine(const QString& line)
{
    return fromJsonLine(line.toUtf8());
}

std::expected<Moment, DecodeError> Moment::fromJsonLine(const QByteArray& utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(DecodeError { {}, QStringLiteral("The line is not valid JSON.") });
    if (!document.isObject())
        return std::unexpected(DecodeError { {}, QStringLiteral("Expected a JSON object.") });
    const QJsonObject object = document.object();
    Moment moment;

    const auto tsText = requiredText(object, QStringLiteral("ts"));
    if (!tsText)
        return std::unexpected(tsText.error());
    const auto ts = parseTimestamp(*tsText);
    if (!ts)
        return std::unexpected(
            DecodeError { QStringLiteral("ts"), QStringLiteral("Timestamp is not ISO8601: \"%1\"").arg(*tsText) });
    moment.ts = *ts;

    const auto app = requiredText(object, QStringLiteral("app"));
    if (!app)
        return std::unexpected(app.error());
    const auto kind = requiredText(object, QStringLiteral("kind"));
    if (!kind)
        return std::unexpected(kind.error());
    const auto title = requiredText(object, QStringLiteral("title"));
    if (!title)
        return std::unexpected(title.error());
    moment.app = *app;
    moment.kind = Kind(*kind);
    moment.title = *title;

    const QJsonValue version = object.value(QStringLiteral("schemaVersion"));
    if (!version.isUndefined() && !version.isNull()) {
        const double number = version.toDouble();
        if (!version.isDouble() || !std::isfinite(number) || std::trunc(number) != number
            || std::abs(number) > 9007199254740992.0)
            return std::unexpected(wrongType(QStringLiteral("schemaVersion"), "an integer"));
        moment.schemaVersion = qint64(number);
    }

    const auto detail = optionalText(object, QStringLiteral("detail"));
    if (!detail)
        return std::unexpected(detail.error());
    moment.detail = *detail;

    // A bad element costs only itself; a list of another type is an empty list.
    const QJsonValue entities = object.value(QStringLiteral("entities"));
    if (entities.isArray()) {
        for (const QJsonValue& element : entities.toArray()) {
            const QJsonObject entity = element.toObject();
            const QJsonValue type = entity.value(QStringLiteral("type"));
            const QJsonValue name = entity.value(QStringLiteral("name"));
            if (type.isString() && name.isString())
                moment.entities.append(Entity { Entity::Kind(type.toString()), name.toString() });
        }
    }

    const QJsonValue sensitive = object.value(QStringLiteral("sensitive"));
    if (!sensitive.isUndefined() && !sensitive.isNull()) {
        if (!sensitive.isBool())
            return std::unexpected(wrongType(QStringLiteral("sensitive"), "a Boolean"));
        moment.sensitive = sensitive.toBool();
    }

    const auto source = optionalText(object, QStringLiteral("source"));
    if (!source)
        return std::unexpected(source.error());
    moment.source = *source;

    const QJsonValue retracts = object.value(QStringLiteral("retracts"));
    if (retracts.isObject()) {
        const QJsonObject wire = retracts.toObject();
        const QJsonValue rApp = wire.value(QStringLiteral("app"));
        const QJsonValue rTs = wire.value(QStringLiteral("ts"));
        const QJsonValue rSource = wire.value(QStringLiteral("source"));
        const bool sourceUsable = rSource.isUndefined() || rSource.isNull() || rSource.isString();
        if (rApp.isString() && rTs.isString() && sourceUsable) {
            if (const auto at = parseTimestamp(rTs.toString())) {
                std::optional<QString> rs;
                if (rSource.isString())
                    rs = rSource.toString();
                moment.retracts = Retraction { rApp.toString(), *at, rs };
            }
        }
    }
    return moment;
}

} // namespace suite
