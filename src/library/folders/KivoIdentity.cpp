#include "library/folders/KivoIdentity.h"

#include "library/folders/DecodingError.h"
#include "platform/files/Files.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>

QString KivoIdentity::path(const QString& base, const QString& folder)
{
    return folder + u'/' + base + QStringLiteral(".id.json");
}

KivoIdentity::Reading KivoIdentity::read(const QString& base, const QString& folder)
{
    const QString file = path(base, folder);
    if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink())
        return Reading::absent();
    const auto bytes = platform::files::readWhole(file);
    if (!bytes) {
        if (bytes.error().code == ENOENT)
            return Reading::absent(); // gone between the test and the read
        return Reading::unreadable(bytes.error().message);
    }
    const auto decoded = decode(*bytes);
    if (!decoded)
        return Reading::corrupt(decoded.error());
    return Reading::identity(decoded->uuid, decoded->mintedAt);
}

QByteArray KivoIdentity::encoded() const
{
    const QJsonObject object { { QStringLiteral("mintedAt"), mintedAt.toUTC().toString(Qt::ISODate) },
        { QStringLiteral("uuid"), uuid.toString(QUuid::WithoutBraces).toUpper() } };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::expected<KivoIdentity, QString> KivoIdentity::decode(const QByteArray& bytes)
{
    const auto object = parseJSONObject(bytes);
    if (!object)
        return std::unexpected(object.error().localizedDescription());
    const QJsonValue minted = object->value(QStringLiteral("mintedAt"));
    const QJsonValue uuidValue = object->value(QStringLiteral("uuid"));
    for (const auto& [key, value] : { std::pair { "mintedAt", minted }, std::pair { "uuid", uuidValue } }) {
        if (value.isUndefined())
            return std::unexpected(DecodingError::keyNotFound(QString::fromLatin1(key)).localizedDescription());
        if (!value.isString())
            return std::unexpected(
                DecodingError::typeMismatch(QString::fromLatin1(key), QStringLiteral("a string"), value)
                    .localizedDescription());
    }
    // An internet date-time with whole seconds and a zone; Qt alone would also take
    // fractions and dates without a zone.
    // Not static: a recording is still kept while exit() destroys statics, and reads ids then.
    const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    const QString dateText = minted.toString();
    const QDateTime date = QDateTime::fromString(dateText, Qt::ISODate);
    const QString corrupt = DecodingError::dataCorrupted({}, {}).localizedDescription();
    if (!form.match(dateText).hasMatch() || !date.isValid())
        return std::unexpected(corrupt);
    const QString uuidText = uuidValue.toString();
    const QUuid uuid = QUuid::fromString(uuidText);
    if (uuidText.size() != 36 || uuid.isNull())
        return std::unexpected(corrupt);
    return KivoIdentity { uuid, date.toUTC() };
}

std::expected<void, QString> KivoIdentity::write(const QString& moviePath) const
{
    const QFileInfo movie(moviePath);
    const QString base
        = movie.fileName().endsWith(QStringLiteral(".mov")) ? movie.fileName().chopped(4) : movie.completeBaseName();
    if (auto written = platform::files::writeAtomically(path(base, movie.path()), encoded()); !written)
        return std::unexpected(written.error().message);
    return {};
}

KivoIdentity::Outcome KivoIdentity::mint(
    const QString& base, const QString& folder, const std::optional<QString>& replacing)
{
    // Whole seconds: what the file keeps.
    QDateTime now = QDateTime::currentDateTimeUtc();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const KivoIdentity identity { QUuid::createUuid(), now };
    if (auto written = identity.write(folder + u'/' + base + QStringLiteral(".mov")); !written)
        return Outcome::failed(written.error());
    const Reading back = read(base, folder);
    if (back.kind != Reading::Kind::identity || back.uuid != identity.uuid)
        return Outcome::failed(QStringLiteral("The identity was written to %1.id.json and did not read back. The kivos "
                                              "folder may be on a volume that cannot store it.")
                                   .arg(base));
    return replacing ? Outcome::replaced(identity.uuid, *replacing) : Outcome::minted(identity.uuid);
}

KivoIdentity::Outcome KivoIdentity::ensure(const Reading& reading, const QString& base, const QString& folder)
{
    switch (reading.kind) {
    case Reading::Kind::identity:
        return Outcome::existing(reading.uuid);
    case Reading::Kind::corrupt:
        return mint(base, folder, reading.reason);
    case Reading::Kind::unreadable:
        return Outcome::failed(reading.reason);
    case Reading::Kind::absent:
        break;
    }
    return mint(base, folder, std::nullopt);
}

KivoIdentity::Outcome KivoIdentity::ensure(const QString& moviePath)
{
    const QFileInfo movie(moviePath);
    const QString base
        = movie.fileName().endsWith(QStringLiteral(".mov")) ? movie.fileName().chopped(4) : movie.completeBaseName();
    return ensure(read(base, movie.path()), base, movie.path());
}
