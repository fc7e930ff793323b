#include "platform/defaults/Defaults.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

// Each value is stored as {"type": ..., "value": ...}: plain JSON cannot tell an
// integer from a double, nor a date or data from a string.
std::optional<QJsonValue> encode(const QVariant& value)
{
    QJsonObject tagged;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        tagged.insert(QStringLiteral("type"), QStringLiteral("bool"));
        tagged.insert(QStringLiteral("value"), value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        tagged.insert(QStringLiteral("type"), QStringLiteral("integer"));
        // As text: a JSON number is a double and would lose integers past 2^53.
        tagged.insert(QStringLiteral("value"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        tagged.insert(QStringLiteral("type"), QStringLiteral("double"));
        tagged.insert(QStringLiteral("value"), d);
        break;
    }
    case QMetaType::QString:
        tagged.insert(QStringLiteral("type"), QStringLiteral("string"));
        tagged.insert(QStringLiteral("value"), value.toString());
        break;
    case QMetaType::QDateTime:
        tagged.insert(QStringLiteral("type"), QStringLiteral("date"));
        tagged.insert(QStringLiteral("value"), value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QByteArray:
        tagged.insert(QStringLiteral("type"), QStringLiteral("data"));
        tagged.insert(QStringLiteral("value"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray items;
        for (const QVariant& item : value.toList()) {
            auto encoded = encode(item);
            if (!encoded)
                return std::nullopt;
            items.append(*encoded);
        }
        tagged.insert(QStringLiteral("type"), QStringLiteral("array"));
        tagged.insert(QStringLiteral("value"), items);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto encoded = encode(it.value());
            if (!encoded)
                return std::nullopt;
            entries.insert(it.key(), *encoded);
        }
        tagged.insert(QStringLiteral("type"), QStringLiteral("dictionary"));
        tagged.insert(QStringLiteral("value"), entries);
        break;
    }
    default:
        return std::nullopt;
    }
    return tagged;
}

std::optional<QVariant> decode(const QJsonValue& json)
{
    const QJsonObject tagged = json.toObject();
    const QString type = tagged.value(QStringLiteral("type")).toString();
    const QJsonValue value = tagged.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && value.isBool())
        return QVariant(value.toBool());
    if (type == QLatin1String("integer") && value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        if (ok)
            return QVariant(n);
    }
    if (type == QLatin1String("double") && value.isDouble())
        return QVariant(value.toDouble());
    if (type == QLatin1String("string") && value.isString())
        return QVariant(value.toString());
    if (type == QLatin1String("date") && value.isString()) {
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return QVariant(date);
    }
    if (type == QLatin1String("data") && value.isString())
        return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
    if (type == QLatin1String("array") && value.isArray()) {
        QVariantList items;
        for (const QJsonValue& item : value.toArray()) {
            auto decoded = decode(item);
            if (!decoded)
                return std::nullopt;
            items.append(*decoded);
        }
        return QVariant(items);
    }
    if (type == QLatin1String("dictionary") && value.isObject()) {
        QVariantMap map;
        const QJsonObject entries = value.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// Holds an flock on the suite's lock file for the length of a read-modify-write.
class FileLock
{
public:
    explicit FileLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

} // namespace

Defaults& Defaults::standard()
{
    static Defaults* instance = new Defaults(QStringLiteral("com.norrix.kivo"));
    return *instance;
}

Defaults::Defaults(const QString& suiteName, QObject* parent)
    : QObject(parent)
    , suiteName_(suiteName)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = QDir(config).filePath(suiteName);
    filePath_ = QDir(folder).filePath(QStringLiteral("defaults.json"));
    if (QCoreApplication::instance()) {
        QDir().mkpath(folder);
        watcher_ = new QFileSystemWatcher(this);
        // The folder, not the file: an atomic replace gives the file a new inode.
        watcher_->addPath(folder);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &Defaults::onOutsideChange);
    }
}

Defaults::~Defaults() = default;

Defaults::Stamp Defaults::stampOnDisk() const
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(filePath_).constData(), &st) != 0)
        return Stamp {};
    return Stamp { static_cast<qint64>(st.st_ino), static_cast<qint64>(st.st_size),
        static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec };
}

QVariantMap Defaults::loadLocked() const
{
    QVariantMap values;
    auto bytes = files::readWhole(filePath_);
    if (!bytes)
        return values;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (!document.isObject()) {
        log::write(QStringLiteral("Kivo: the settings file %1 could not be read (%2); using defaults.")
                       .arg(filePath_, error.errorString()));
        return values;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto decoded = decode(it.value()))
            values.insert(it.key(), *decoded);
    }
    return values;
}

void Defaults::refreshLocked() const
{
    const Stamp now = stampOnDisk();
    if (loaded_ && now == cacheStamp_)
        return;
    cache_ = loadLocked();
    cacheStamp_ = now;
    loaded_ = true;
}

std::optional<QVariant> Defaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    refreshLocked();
    const auto it = cache_.constFind(key);
    if (it == cache_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

std::optional<qint64> Defaults::integerValue(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    return value->toLongLong();
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::Double)
        return std::nullopt;
    return value->toDouble();
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

bool Defaults::writeLocked(const QVariantMap& values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto encoded = encode(it.value());
        if (!encoded)
            return false;
        object.insert(it.key(), *encoded);
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!files::makeFolder(folder))
        return false;
    auto written = files::writeAtomically(filePath_, QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!written) {
        log::write(QStringLiteral("Kivo: a setting could not be saved: %1").arg(written.error().message));
        return false;
    }
    return true;
}

bool Defaults::update(const QString& key, const std::optional<QVariant>& value)
{
    if (value && !encode(*value))
        return false;
    {
        std::lock_guard lock(mutex_);
        files::makeFolder(QFileInfo(filePath_).absolutePath());
        FileLock fileLock(filePath_ + QStringLiteral(".lock"));
        QVariantMap values = loadLocked();
        if (value) {
            QVariant stored = *value;
            // Every integer width is kept as a 64-bit integer, so reads see one type.
            switch (stored.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
                stored = QVariant(stored.toLongLong());
                break;
            case QMetaType::Float:
                stored = QVariant(stored.toDouble());
                break;
            case QMetaType::QStringList:
                stored = QVariant(stored.toList());
                break;
            default:
                break;
            }
            values.insert(key, stored);
        } else {
            values.remove(key);
        }
        if (!writeLocked(values))
            return false;
        cache_ = values;
        cacheStamp_ = stampOnDisk();
        loaded_ = true;
    }
    emit changed(key);
    return true;
}

bool Defaults::set(const QString& key, const QVariant& value)
{
    return update(key, value);
}

bool Defaults::remove(const QString& key)
{
    return update(key, std::nullopt);
}

void Defaults::onOutsideChange()
{
    QVariantMap before;
    QVariantMap after;
    {
        std::lock_guard lock(mutex_);
        if (stampOnDisk() == cacheStamp_ && loaded_)
            return;
        before = cache_;
        refreshLocked();
        after = cache_;
    }
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        if (before.value(key) != after.value(key) || before.contains(key) != after.contains(key))
            emit changed(key);
    }
}

} // namespace platform
