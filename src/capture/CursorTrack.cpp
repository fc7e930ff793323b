#include "capture/CursorTrack.h"

#include "capture/SidecarJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{

// One sample per 1/60 s at about 45 bytes each: a whole day of recording is
// about 235 MB. The cap only keeps a damaged or hostile file from being loaded
// whole; no real track comes near it.
constexpr qint64 kCursorFileReadCapBytes = 512LL * 1024 * 1024;

// Decoding helpers: each returns false and sets the reason on the first fault,
// so the caller can give up on the whole file.
class Decoder
{
public:
    QString reason;

    bool number(const QJsonObject& object, const char* key, const QString& where, double& out)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return fail(QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(key)));
        if (!value.isDouble())
            return fail(QStringLiteral("\"%2\" of %1 is not a number").arg(where, QLatin1String(key)));
        out = value.toDouble();
        return true;
    }

    bool integer(const QJsonObject& object, const char* key, const QString& where, qint64& out)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return fail(QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(key)));
        const auto whole = SidecarJson::integer(value);
        if (!whole)
            return fail(QStringLiteral("\"%2\" of %1 is not an integer").arg(where, QLatin1String(key)));
        out = *whole;
        return true;
    }

    // "missing or null" both mean the empty list.
    template <class T, class Element>
    bool list(const QJsonObject& top, const char* key, std::vector<T>& out, Element element)
    {
        const QJsonValue value = top.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isArray())
            return fail(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
        const QJsonArray array = value.toArray();
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString where = QStringLiteral("element %1 of \"%2\"").arg(i).arg(QLatin1String(key));
            if (!array.at(i).isObject())
                return fail(where + QStringLiteral(" is not an object"));
            T item;
            if (!element(array.at(i).toObject(), where, item))
                return false;
            out.push_back(item);
        }
        return true;
    }

    bool fail(const QString& why)
    {
        reason = why;
        return false;
    }
};

bool allFinite(const CursorTrack& track)
{
    const auto finite = [](std::initializer_list<double> values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };
    if (!finite({ track.displayX, track.displayY, track.displayWidth, track.displayHeight, track.scale }))
        return false;
    for (const auto& s : track.samples)
        if (!finite({ s.x, s.y }))
            return false;
    for (const auto& c : track.clicks)
        if (!finite({ c.x, c.y }))
            return false;
    for (const auto& f : track.frames)
        if (!finite({ f.x, f.y, f.w, f.h }))
            return false;
    return true;
}

} // namespace

CursorTrack CursorTrack::deviceTrack(qint64 pixelWidth, qint64 pixelHeight)
{
    CursorTrack track;
    track.displayWidth = double(pixelWidth);
    track.displayHeight = double(pixelHeight);
    track.scale = 1;
    track.subjectKind = QStringLiteral("device");
    return track;
}

QRectF CursorTrack::rectangleInForce(qint64 ms) const
{
    if (frames.empty() || ms < frames.front().t)
        return QRectF(displayX, displayY, displayWidth, displayHeight);
    // The first key later than `ms` ends the walk; the one before it holds.
    const auto later = std::find_if(frames.begin(), frames.end(), [ms](const FrameKey& key) { return key.t > ms; });
    const FrameKey& key = *std::prev(later);
    return QRectF(key.x, key.y, key.w, key.h);
}

QPointF CursorTrack::normalized(double x, double y, qint64 atMS) const
{
    const QRectF rect = rectangleInForce(atMS);
    // Written as "not greater than 0" so that a NaN size also counts as empty.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return QPointF(0.5, 0.5);
    return QPointF(
        std::clamp((x - rect.x()) / rect.width(), 0.0, 1.0), std::clamp((y - rect.y()) / rect.height(), 0.0, 1.0));
}

std::expected<QByteArray, QString> CursorTrack::encode() const
{
    // QJsonDocument would write a NaN or an infinity as null, which no reader
    // accepts; refuse the track instead.
    if (!allFinite(*this))
        return std::unexpected(QStringLiteral("the pointer track holds a number that is not finite"));

    QJsonArray sampleArray;
    for (const auto& s : samples)
        sampleArray.append(QJsonObject { { "k", s.k }, { "t", s.t }, { "x", s.x }, { "y", s.y } });
    QJsonArray clickArray;
    for (const auto& c : clicks)
        clickArray.append(QJsonObject { { "t", c.t }, { "x", c.x }, { "y", c.y } });
    QJsonArray markArray;
    for (const auto& m : marks)
        markArray.append(QJsonObject { { "t", m.t } });
    QJsonArray frameArray;
    for (const auto& f : frames)
        frameArray.append(QJsonObject { { "h", f.h }, { "t", f.t }, { "w", f.w }, { "x", f.x }, { "y", f.y } });

    // QJsonObject keeps its keys sorted and QJsonDocument writes doubles in
    // their shortest round-trip form, which is the file's format.
    QJsonObject top {
        { "clicks", clickArray },
        { "displayHeight", displayHeight },
        { "displayWidth", displayWidth },
        { "displayX", displayX },
        { "displayY", displayY },
        { "frames", frameArray },
        { "marks", markArray },
        { "samples", sampleArray },
        { "scale", scale },
        { "videoStartOffsetMS", videoStartOffsetMS },
    };
    if (cameraOffsetMS)
        top.insert("cameraOffsetMS", *cameraOffsetMS);
    if (subjectKind)
        top.insert("subjectKind", *subjectKind);
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

std::expected<CursorTrack, QString> CursorTrack::decode(const QByteArray& json)
{
    const auto parsed = SidecarJson::topObject(json);
    if (!parsed)
        return std::unexpected(parsed.error());
    const QJsonObject& top = *parsed;
    const QString where = QStringLiteral("the track");

    CursorTrack track;
    Decoder d;
    if (!d.number(top, "displayX", where, track.displayX) || !d.number(top, "displayY", where, track.displayY)
        || !d.number(top, "displayWidth", where, track.displayWidth)
        || !d.number(top, "displayHeight", where, track.displayHeight) || !d.number(top, "scale", where, track.scale))
        return std::unexpected(d.reason);

    if (const QJsonValue v = top.value("videoStartOffsetMS");
        !v.isUndefined() && !v.isNull() && !d.integer(top, "videoStartOffsetMS", where, track.videoStartOffsetMS))
        return std::unexpected(d.reason);
    if (const QJsonValue v = top.value("cameraOffsetMS"); !v.isUndefined() && !v.isNull()) {
        qint64 offset = 0;
        if (!d.integer(top, "cameraOffsetMS", where, offset))
            return std::unexpected(d.reason);
        track.cameraOffsetMS = offset;
    }
    if (const QJsonValue v = top.value("subjectKind"); !v.isUndefined() && !v.isNull()) {
        if (!v.isString())
            return std::unexpected(QStringLiteral("\"subjectKind\" is not a string"));
        track.subjectKind = v.toString();
    }

    const bool listsRead = d.list(top, "samples", track.samples,
                               [&d](const QJsonObject& o, const QString& at, CursorSample& s) {
                                   return d.integer(o, "k", at, s.k) && d.integer(o, "t", at, s.t)
                                       && d.number(o, "x", at, s.x) && d.number(o, "y", at, s.y);
                               })
        && d.list(top, "clicks", track.clicks,
            [&d](const QJsonObject& o, const QString& at, ClickEvent& c) {
                return d.integer(o, "t", at, c.t) && d.number(o, "x", at, c.x) && d.number(o, "y", at, c.y);
            })
        && d.list(top, "marks", track.marks,
            [&d](const QJsonObject& o, const QString& at, Mark& m) { return d.integer(o, "t", at, m.t); })
        && d.list(top, "frames", track.frames, [&d](const QJsonObject& o, const QString& at, FrameKey& f) {
               return d.number(o, "h", at, f.h) && d.integer(o, "t", at, f.t) && d.number(o, "w", at, f.w)
                   && d.number(o, "x", at, f.x) && d.number(o, "y", at, f.y);
           });
    if (!listsRead)
        return std::unexpected(d.reason);
    return track;
}

QString CursorTrack::fileBeside(const QString& moviePath)
{
    return platform::files::sidecarPath(moviePath, QStringLiteral("cursor.json"));
}

std::expected<void, platform::files::FileError> CursorTrack::write(const QString& besideMovie) const
{
    const QString path = fileBeside(besideMovie);
    auto bytes = encode();
    if (!bytes)
        return std::unexpected(
            platform::files::FileError { EINVAL, QStringLiteral("Could not write %1: %2").arg(path, bytes.error()) });
    return platform::files::writeAtomically(path, *bytes);
}

std::expected<CursorTrack, platform::files::FileError> CursorTrack::read(const QString& besideMovie)
{
    const QString path = fileBeside(besideMovie);
    auto bytes = platform::files::readWhole(path, kCursorFileReadCapBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto track = decode(*bytes);
    if (!track)
        return std::unexpected(
            platform::files::FileError { EBADMSG, QStringLiteral("Could not read %1: %2").arg(path, track.error()) });
    return *track;
}
