#include "edit/EditPlan.h"

#include "edit/EditPlanJson.h"
#include "edit/PlanNotice.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{

constexpr double kEpsilon = 0.000001;

// The first number in `value` that is not finite, as a path below it ("" when
// `value` is that number); nothing when every number is finite.
std::optional<QString> nonFinitePath(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::nullopt : std::optional<QString>(QString());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (const auto below = nonFinitePath(array.at(i)))
                return QStringLiteral("[%1]").arg(i) + *below;
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (const auto below = nonFinitePath(it.value()))
                return QLatin1Char('.') + it.key() + *below;
    }
    return std::nullopt;
}

template <class T> QJsonArray arrayOf(const std::vector<T>& items)
{
    QJsonArray array;
    for (const T& item : items)
        array.append(item.toJson());
    return array;
}

// Reads a list all or nothing: the first element that cannot be read loses the list.
template <class T, class Read> std::optional<std::vector<T>> readList(const QJsonValue& value, Read&& read)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    std::vector<T> items;
    items.reserve(static_cast<size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto item = read(array.at(i), i);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

bool keepsTime(double start, double end)
{
    return std::isfinite(start) && std::isfinite(end) && end - start > kEpsilon;
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

std::expected<void, platform::files::FileError> writeBeside(
    const EditPlan& plan, const QString& movie, const QString& suffix)
{
    const auto bytes = plan.encoded();
    if (!bytes)
        return std::unexpected(bytes.error());
    return platform::files::writeAtomically(platform::files::sidecarPath(movie, suffix), *bytes);
}

} // namespace

QString EditPlan::Segment::id() const
{
    return QStringLiteral("seg-") + QString::number(static_cast<qint64>(std::llround(start * 1000)));
}

// MARK: Encoding

std::expected<void, QString> EditPlan::encode(QJsonObject& object) const
{
    QJsonObject own;
    own.insert(QStringLiteral("zooms"), arrayOf(zooms));
    own.insert(QStringLiteral("skips"), arrayOf(skips));
    if (cameraCorner)
        own.insert(QStringLiteral("cameraCorner"), *cameraCorner);
    if (cameraX)
        own.insert(QStringLiteral("cameraX"), *cameraX);
    if (cameraY)
        own.insert(QStringLiteral("cameraY"), *cameraY);
    own.insert(QStringLiteral("masks"), arrayOf(masks));
    if (cameraScale)
        own.insert(QStringLiteral("cameraScale"), *cameraScale);
    if (cameraShape)
        own.insert(QStringLiteral("cameraShape"), *cameraShape);
    if (trimIn)
        own.insert(QStringLiteral("trimIn"), *trimIn);
    if (trimOut)
        own.insert(QStringLiteral("trimOut"), *trimOut);
    own.insert(QStringLiteral("cuts"), arrayOf(cuts));
    if (cameraMirror)
        own.insert(QStringLiteral("cameraMirror"), *cameraMirror);
    if (cameraBorder)
        own.insert(QStringLiteral("cameraBorder"), *cameraBorder);
    QJsonArray splitArray;
    for (double split : splits)
        splitArray.append(split);
    own.insert(QStringLiteral("splits"), splitArray);
    if (fadeIn)
        own.insert(QStringLiteral("fadeIn"), fadeIn->toJson());
    if (fadeOut)
        own.insert(QStringLiteral("fadeOut"), fadeOut->toJson());
    own.insert(QStringLiteral("taps"), arrayOf(taps));
    if (clips)
        own.insert(QStringLiteral("clips"), arrayOf(*clips));

    // JSON has no form for NaN or infinity (Qt would quietly write null, which
    // reads back as something else), so such a plan is refused whole.
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
        if (const auto path = nonFinitePath(it.value()))
            return std::unexpected(QStringLiteral("The edit holds a number that is not finite at ") + it.key() + *path
                + QStringLiteral(", which JSON cannot store."));
    }
    for (auto it = own.constBegin(); it != own.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return {};
}

std::expected<QByteArray, platform::files::FileError> EditPlan::encoded() const
{
    QJsonObject object;
    if (auto done = encode(object); !done)
        return std::unexpected(platform::files::FileError { EDOM, done.error() });
    // QJsonObject keeps its keys sorted, nested objects included.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::expected<void, platform::files::FileError> EditPlan::write(const QString& besideMovie) const
{
    return writeBeside(*this, besideMovie, QStringLiteral("edits.json"));
}

std::expected<void, platform::files::FileError> EditPlan::writeRendered(const QString& besideMovie) const
{
    return writeBeside(*this, besideMovie, QStringLiteral("rendered.json"));
}

// MARK: Decoding

EditPlan EditPlan::decode(const QJsonObject& object, const QString& sourceName)
{
    EditPlan plan;
    QStringList badFields;
    const auto value = [&](const char* key) { return object.value(QLatin1String(key)); };
    const auto present = [&](const char* key) { return planjson::present(object, QLatin1String(key)); };
    const auto withoutIndex = [](auto read) { return [read](const QJsonValue& v, qsizetype) { return read(v); }; };

    // The lists the automatic edit derives are expected; their absence is reported.
    const auto expectedList = [&]<class T>(const char* key, std::vector<T>& into, auto read) {
        if (!present(key)) {
            badFields.append(QLatin1String(key) + QStringLiteral(" (missing)"));
            return;
        }
        if (auto items = readList<T>(value(key), read))
            into = std::move(*items);
        else
            badFields.append(QLatin1String(key));
    };
    const auto optionalList = [&]<class T>(const char* key, std::vector<T>& into, auto read) {
        if (!present(key))
            return;
        if (auto items = readList<T>(value(key), read))
            into = std::move(*items);
        else
            badFields.append(QLatin1String(key));
    };
    const auto optionalValue = [&]<class T>(const char* key, std::optional<T>& into, auto read) {
        if (!present(key))
            return;
        if (auto read_ = read(value(key)))
            into = std::move(*read_);
        else
            badFields.append(QLatin1String(key));
    };

    expectedList("zooms", plan.zooms, withoutIndex(&ZoomBlock::fromJson));
    expectedList("skips", plan.skips, withoutIndex(&SkipDecision::fromJson));
    optionalList("masks", plan.masks, withoutIndex(&MaskRegion::fromJson));

    auto [cuts, drops] = PlanNotice::batchingDrops([&] {
        std::vector<CutRange> read;
        optionalList("cuts", read,
            [&](const QJsonValue& v, qsizetype index) { return CutRange::fromJson(v, index, sourceName); });
        return read;
    });
    std::erase_if(cuts, [](const CutRange& cut) { return !keepsTime(cut.start, cut.end); });
    plan.cuts = std::move(cuts);
    if (!drops.isEmpty())
        PlanNotice::write(PlanNotice::droppedCutsNotice(PlanNotice::source(sourceName), drops));

    optionalValue("cameraCorner", plan.cameraCorner, planjson::text);
    optionalValue("cameraX", plan.cameraX, planjson::number);
    optionalValue("cameraY", plan.cameraY, planjson::number);
    optionalValue("cameraScale", plan.cameraScale, planjson::number);
    optionalValue("cameraShape", plan.cameraShape, planjson::text);
    optionalValue("trimIn", plan.trimIn, planjson::number);
    optionalValue("trimOut", plan.trimOut, planjson::number);
    optionalValue("cameraMirror", plan.cameraMirror, planjson::flag);
    optionalValue("cameraBorder", plan.cameraBorder, planjson::flag);

    optionalList("splits", plan.splits, [](const QJsonValue& v, qsizetype) { return planjson::number(v); });
    std::erase_if(plan.splits, [](double split) { return !std::isfinite(split) || split <= 0; });
    std::ranges::sort(plan.splits);

    optionalValue("fadeIn", plan.fadeIn, &TransitionSpec::fromJson);
    optionalValue("fadeOut", plan.fadeOut, &TransitionSpec::fromJson);

    optionalList("taps", plan.taps, withoutIndex(&TapMark::fromJson));
    std::erase_if(plan.taps, [](const TapMark& tap) {
        return !std::isfinite(tap.t) || tap.t < 0 || !std::isfinite(tap.x) || !std::isfinite(tap.y);
    });

    // A clip list, once present, is read strictly: null counts as unreadable.
    if (object.contains(QStringLiteral("clips"))) {
        if (auto clips = readList<KivoClip>(value("clips"), withoutIndex(&KivoClip::fromJson))) {
            std::erase_if(*clips, [](const KivoClip& clip) { return !keepsTime(clip.start, clip.end); });
            plan.clips = std::move(*clips);
        } else {
            badFields.append(QStringLiteral("clips"));
        }
    }

    if (!badFields.isEmpty())
        PlanNotice::write(PlanNotice::toleranceNotice(PlanNotice::source(sourceName), badFields));
    return plan;
}

std::optional<EditPlan> EditPlan::decode(const QString& at)
{
    const QString name = fileName(at);
    const auto bytes = platform::files::readWhole(at);
    if (!bytes) {
        // No file there (nor a folder to hold one): nothing to tell.
        const int code = bytes.error().code;
        if (code != ENOENT && code != ENOTDIR)
            PlanNotice::write(PlanNotice::unreadableNotice(name, bytes.error().message, code));
        return std::nullopt;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem = parseError.errorString() + QStringLiteral(" at byte ") + QString::number(parseError.offset) + '.';
    else if (!document.isObject())
        problem = QStringLiteral("Expected a JSON object at the top level but found ")
            + (document.isArray() ? QStringLiteral("an array") : QStringLiteral("something else"))
            + QStringLiteral(" instead.");
    if (!problem.isEmpty()) {
        platform::log::write(QStringLiteral("Kivo: ") + name
            + QStringLiteral(" could not be read at all, so this kivo falls back to its automatic edit. "
                             "The file says: ")
            + problem);
        return std::nullopt;
    }
    return decode(document.object(), name);
}
