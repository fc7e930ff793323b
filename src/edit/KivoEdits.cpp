#include "edit/KivoEdits.h"

#include "platform/text/JsonNumber.h"

#include "edit/EditPlanJson.h"
#include "edit/PlanNotice.h"
#include "library/folders/ProjectStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace
{

// A JSON number that is a whole number within the signed 64-bit range. Qt keeps
// a whole number of that range as an integer, exactly; a number written with a
// zero fraction (2.0) cannot be told apart once parsed and counts as whole.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return number.toLongLong();
}

DecodingError versionNotWhole()
{
    return DecodingError::dataCorrupted(
        QStringLiteral("version"), QStringLiteral("The version field is not a whole number."));
}

QString unreadableSentence(const QString& source, const DecodingError& error)
{
    return source + QStringLiteral(" could not be read at all, so this kivo falls back to ")
        + QStringLiteral("its automatic edit. The file was left as it is. The file says: ") + ProjectStore::tidy(error)
        + u'.';
}

bool isWhiteSpaceOtherThanLineBreak(QChar c)
{
    return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x85)
        && c != QChar(0x0B) && c != QChar(0x0C);
}

// The older stage description beside the movie, if one reads.
std::optional<StageSpec> kivo3StageBeside(const QString& movieURL)
{
    const auto bytes = platform::files::readWhole(platform::files::sidecarPath(movieURL, QStringLiteral("stage.json")));
    if (!bytes)
        return std::nullopt;
    auto spec = StageSpec::fromJSONData(*bytes);
    if (!spec)
        return std::nullopt;
    return *spec;
}

} // namespace

QString KivoEdits::key(V2Keys k)
{
    switch (k) {
    case V2Keys::version:
        return QStringLiteral("version");
    case V2Keys::writtenBy:
        return QStringLiteral("writtenBy");
    case V2Keys::voiceovers:
        return QStringLiteral("voiceovers");
    case V2Keys::captionsFile:
        return QStringLiteral("captionsFile");
    case V2Keys::look:
        return QStringLiteral("look");
    case V2Keys::aimedZooms:
        return QStringLiteral("aimedZooms");
    }
    return {};
}

QString KivoEdits::thisKivo()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Kivo") : QStringLiteral("Kivo ") + version;
}

QString KivoEdits::NewerVersion::sentence(const QString& source, const QString& thisKivo) const
{
    QString who;
    if (writtenBy) {
        qsizetype from = 0;
        qsizetype to = writtenBy->size();
        while (from < to && isWhiteSpaceOtherThanLineBreak(writtenBy->at(from)))
            ++from;
        while (to > from && isWhiteSpaceOtherThanLineBreak(writtenBy->at(to - 1)))
            --to;
        who = writtenBy->mid(from, to - from);
    }
    if (who.isEmpty())
        who = QStringLiteral("a newer Kivo (edit format %1)").arg(version);
    return source + QStringLiteral(" was saved by ") + who + QStringLiteral(", which is newer than this ") + thisKivo
        + QStringLiteral(". ") + QStringLiteral("To open its edits here, update Kivo with Check for Updates. ")
        + QStringLiteral("Nothing in the file was changed.");
}

QString KivoEdits::editsURL(const QString& movieURL)
{
    return platform::files::sidecarPath(movieURL, QStringLiteral("edits.json"));
}

KivoEdits::ReadResult KivoEdits::read(const QString& movieURL)
{
    const QString path = editsURL(movieURL);
    const auto bytes = platform::files::readWhole(path);
    if (!bytes) {
        if (QFileInfo::exists(path))
            return ReadResult::unreadable(
                PlanNotice::unreadableNotice(QFileInfo(path).fileName(), bytes.error().message, bytes.error().code));
        return ReadResult::none();
    }
    return decode(*bytes, QFileInfo(path).fileName(), kivo3StageBeside(movieURL));
}

KivoEdits::ReadResult KivoEdits::decode(
    const QByteArray& bytes, const QString& source, const std::optional<StageSpec>& kivo3Stage)
{
    const auto object = parseJSONObject(bytes);
    if (!object)
        return ReadResult::unreadable(unreadableSentence(source, object.error()));
    // Qt rounds a number past the 64-bit range into it, so the version is checked
    // against its text first.
    if (JsonNumber::wholeAt(bytes, "version").kind == JsonNumber::TopLevel::Kind::notWhole)
        return ReadResult::unreadable(unreadableSentence(source, versionNotWhole()));
    auto edits = fromJson(*object, source, kivo3Stage);
    if (edits)
        return ReadResult::makeEdits(std::move(*edits));
    if (const auto* newer = std::get_if<NewerVersion>(&edits.error()))
        return ReadResult::refused(newer->sentence(source, thisKivo()));
    return ReadResult::unreadable(unreadableSentence(source, std::get<DecodingError>(edits.error())));
}

std::expected<KivoEdits, KivoEdits::DecodeFailure> KivoEdits::fromJson(
    const QJsonObject& object, const QString& source, const std::optional<StageSpec>& kivo3Stage)
{
    KivoEdits edits;

    const QJsonValue version = object.value(key(V2Keys::version));
    if (version.isUndefined()) {
        edits.version = 1;
    } else {
        const auto whole = wholeNumber(version);
        if (!whole)
            return std::unexpected(versionNotWhole());
        edits.version = *whole;
    }

    const QJsonValue writer = object.value(key(V2Keys::writtenBy));
    if (writer.isString())
        edits.writtenBy = writer.toString();

    // A newer format is refused before its plan is read, so it raises no notices.
    if (edits.version >= 3)
        return std::unexpected(NewerVersion { edits.version, edits.writtenBy });

    edits.plan = EditPlan::decode(object, source);

    const QJsonValue voiceovers = object.value(key(V2Keys::voiceovers));
    if (voiceovers.isArray()) {
        for (const QJsonValue& element : voiceovers.toArray()) {
            auto v = Voiceover::fromJson(element);
            if (v && v->isUsable())
                edits.voiceovers.append(std::move(*v));
        }
    }

    const QJsonValue captions = object.value(key(V2Keys::captionsFile));
    if (captions.isString())
        edits.captionsFile = Voiceover::safeFileName(captions.toString());

    const QJsonValue look = object.value(key(V2Keys::look));
    std::optional<KivoLook> readLook;
    if (!look.isUndefined()) {
        if (auto decoded = KivoLook::fromJSON(look))
            readLook = *decoded;
    }
    edits.look = readLook ? *readLook : KivoLook::fromKivo3(kivo3Stage, edits.plan);

    const QJsonValue aimed = object.value(key(V2Keys::aimedZooms));
    if (aimed.isArray()) {
        QSet<QUuid> zoomIds;
        for (const ZoomBlock& z : edits.plan.zooms)
            zoomIds.insert(z.id);
        for (const QJsonValue& element : aimed.toArray()) {
            if (const auto id = planjson::uuid(element); id && zoomIds.contains(*id))
                edits.aimedZooms.insert(*id);
        }
    }
    return edits;
}

std::expected<QJsonObject, QString> KivoEdits::toJson() const
{
    QJsonObject object;
    if (auto encoded = plan.encode(object); !encoded)
        return std::unexpected(encoded.error());

    object.insert(key(V2Keys::version), version);
    if (writtenBy)
        object.insert(key(V2Keys::writtenBy), *writtenBy);

    QJsonArray voiceoverArray;
    for (const Voiceover& v : voiceovers) {
        if (!std::isfinite(v.start) || !std::isfinite(v.duration) || !std::isfinite(v.micUnder))
            return std::unexpected(QStringLiteral("A voiceover holds a number that is not finite."));
        voiceoverArray.append(v.toJson());
    }
    object.insert(key(V2Keys::voiceovers), voiceoverArray);

    if (captionsFile)
        object.insert(key(V2Keys::captionsFile), *captionsFile);

    auto lookObject = look.toJSON();
    if (!lookObject)
        return std::unexpected(lookObject.error().description);
    object.insert(key(V2Keys::look), *lookObject);

    QStringList aimed;
    for (const QUuid& id : aimedZooms)
        aimed.append(planjson::uuidText(id));
    std::sort(aimed.begin(), aimed.end());
    object.insert(key(V2Keys::aimedZooms), QJsonArray::fromStringList(aimed));
    return object;
}

std::expected<void, platform::files::FileError> KivoEdits::write(
    const QString& movieURL, const QString& writtenBy) const
{
    KivoEdits copy = *this;
    copy.version = 2;
    copy.writtenBy = writtenBy;
    const auto object = copy.toJson();
    if (!object)
        return std::unexpected(platform::files::FileError { EINVAL, object.error() });
    // QJsonObject keeps its keys sorted, at every level.
    return platform::files::writeAtomically(editsURL(movieURL), QJsonDocument(*object).toJson(QJsonDocument::Indented));
}
