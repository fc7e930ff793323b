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

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

const QString kTypeKey = QStringLiteral("type");
const QString kValueKey = QStringLiteral("value");

// Integers within this bound survive any JSON reader, which may hold numbers as doubles.
constexpr qint64 kExactInJSON = qint64(1) << 53;

// Enough aside names for any real history of damaged files, and a bound so a
// broken file system cannot keep a write looping.
constexpr int kMostAsideNames = 1000;

// An object of exactly these two keys is a tag, never a plain dictionary.
bool isTagShaped(const QJsonObject& object)
{
    return object.size() == 2 && object.contains(kTypeKey) && object.contains(kValueKey);
}

QJsonObject tagged(const QString& type, const QJsonValue& value)
{
    return QJsonObject { { kTypeKey, type }, { kValueKey, value } };
}

// Values are written as plain JSON, which a person can read and edit. A tag
// {"type": ..., "value": ...} stays only where plain JSON cannot keep the kind:
// a date or data would read back as a string, an integer past 2^53 as a
// rounded double in other readers, and a dictionary that itself looks like a tag.
std::optional<QJsonValue> encode(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long: {
        const qint64 n = value.toLongLong();
        if (n >= -kExactInJSON && n <= kExactInJSON)
            return QJsonValue(n);
        return tagged(QStringLiteral("integer"), QString::number(n));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QJsonValue(d);
    }
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QDateTime:
        return tagged(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QByteArray:
        return tagged(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray items;
        for (const QVariant& item : value.toList()) {
            auto encoded = encode(item);
            if (!encoded)
                return std::nullopt;
            items.append(*encoded);
        }
        return items;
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
        if (isTagShaped(entries))
            return tagged(QStringLiteral("dictionary"), entries);
        return entries;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> decode(const QJsonValue& json);

// A tag: the ones written now (date, data, integer, dictionary) and every
// kind the store wrote before it wrote plain JSON.
std::optional<QVariant> decodeTagged(const QJsonObject& tag)
{
    const QString type = tag.value(kTypeKey).toString();
    const QJsonValue value = tag.value(kValueKey);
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
    if (type == QLatin1String("array") && value.isArray())
        return decode(value);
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

// Plain JSON reads as its kind; a number without a fraction reads as an
// integer (JSON itself does not tell 5 from 5.0), any other as a double.
std::optional<QVariant> decode(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return QVariant(json.toBool());
    case QJsonValue::Double: {
        const QVariant number = json.toVariant();
        if (number.metaType().id() == QMetaType::LongLong)
            return QVariant(number.toLongLong());
        return QVariant(json.toDouble());
    }
    case QJsonValue::String:
        return QVariant(json.toString());
    case QJsonValue::Array: {
        QVariantList items;
        for (const QJsonValue& item : json.toArray()) {
            auto decoded = decode(item);
            if (!decoded)
                return std::nullopt;
            items.append(*decoded);
        }
        return QVariant(items);
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (isTagShaped(object))
            return decodeTagged(object);
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// The store keeps one type per integer width and list kind, so reads see one type.
QVariant normalized(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QStringList:
        return QVariant(value.toList());
    default:
        return value;
    }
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

QString Defaults::asideName(int n) const
{
    // defaults.json.unreadable first; when an earlier damaged file already sits
    // there it is kept, and this one goes to "defaults 2.json.unreadable" and on.
    if (n <= 1)
        return filePath_ + QStringLiteral(".unreadable");
    const QFileInfo info(filePath_);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(" ") + QString::number(n) + QStringLiteral(".")
        + info.suffix() + QStringLiteral(".unreadable"));
}

Defaults::Loaded Defaults::loadLocked() const
{
    Loaded loaded;
    auto bytes = files::readWhole(filePath_);
    if (!bytes) {
        // A file that is there but cannot be read still holds the person's settings.
        if (bytes.error().code != ENOENT)
            loaded.damage = bytes.error().message;
        return loaded;
    }
    if (bytes->trimmed().isEmpty())
        return loaded;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (!document.isObject()) {
        loaded.damage = error.error == QJsonParseError::NoError
            ? QStringLiteral("it holds no JSON object")
            : error.errorString() + QStringLiteral(" at character ") + QString::number(error.offset);
        return loaded;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto decoded = decode(it.value()))
            loaded.values.insert(it.key(), *decoded);
        else
            loaded.unreadable.insert(it.key(), it.value());
    }
    return loaded;
}

void Defaults::refreshLocked() const
{
    const Stamp now = stampOnDisk();
    if (loaded_ && now == cacheStamp_)
        return;
    const Loaded loaded = loadLocked();
    if (loaded.damage)
        log::write(QStringLiteral("Kivo: the settings file %1 could not be read (%2); using defaults.")
                       .arg(filePath_, *loaded.damage));
    for (auto it = loaded.unreadable.begin(); it != loaded.unreadable.end(); ++it) {
        if (reportedUnreadable_.contains(it.key()))
            continue;
        reportedUnreadable_.insert(it.key());
        log::write(QStringLiteral("Kivo: the setting \"%1\" in %2 could not be read; Kivo uses its default and leaves "
                                  "the entry in the file as it is.")
                       .arg(it.key(), filePath_));
    }
    cache_ = loaded.values;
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
    if (!value)
        return std::nullopt;
    if (value->metaType().id() == QMetaType::LongLong)
        return value->toLongLong();
    if (value->metaType().id() == QMetaType::Double) {
        // A whole double is an integer as a person writes it ("countdownSeconds": 5.0);
        // 2^63 itself is past qint64, so the bound is strict.
        const double d = value->toDouble();
        if (d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->metaType().id() == QMetaType::Double)
        return value->toDouble();
    // JSON does not tell 2.0 from 2: a whole number read back is a double too.
    if (value->metaType().id() == QMetaType::LongLong)
        return double(value->toLongLong());
    return std::nullopt;
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

bool Defaults::keepDamagedFileLocked(const QString& damage)
{
    auto moved = files::moveNoReplace(filePath_, asideName(1));
    int n = 1;
    while (!moved && moved.error().code == EEXIST && n < kMostAsideNames)
        moved = files::moveNoReplace(filePath_, asideName(++n));
    if (!moved) {
        if (moved.error().code == ENOENT && !QFileInfo::exists(filePath_))
            return true; // gone meanwhile: nothing left to keep
        log::write(QStringLiteral("Kivo: a setting was not saved: the settings file %1 could not be read (%2) and "
                                  "could not be kept aside (%3).")
                       .arg(filePath_, damage, moved.error().message));
        return false;
    }
    log::write(QStringLiteral("Kivo: the settings file %1 could not be read (%2), so it was kept as %3 and a new one "
                              "was started.")
                   .arg(filePath_, damage, QFileInfo(asideName(n)).fileName()));
    return true;
}

std::optional<QVariantMap> Defaults::writeLocked(const Loaded& contents)
{
    // Entries that could not be read go back as they were read.
    QJsonObject object = contents.unreadable;
    for (auto it = contents.values.begin(); it != contents.values.end(); ++it) {
        auto encoded = encode(it.value());
        if (!encoded)
            return std::nullopt;
        object.insert(it.key(), *encoded);
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!files::makeFolder(folder))
        return std::nullopt;
    if (contents.damage && !keepDamagedFileLocked(*contents.damage))
        return std::nullopt;
    auto written = files::writeAtomically(filePath_, QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!written) {
        log::write(QStringLiteral("Kivo: a setting could not be saved: %1").arg(written.error().message));
        return std::nullopt;
    }
    // What a fresh reader of the file sees, so this process reads the same types.
    QVariantMap values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (auto decoded = decode(it.value()))
            values.insert(it.key(), *decoded);
    }
    return values;
}

bool Defaults::update(const QString& key, const std::optional<QVariant>& value)
{
    if (value && !encode(*value))
        return false;
    {
        std::lock_guard lock(mutex_);
        files::makeFolder(QFileInfo(filePath_).absolutePath());
        FileLock fileLock(filePath_ + QStringLiteral(".lock"));
        Loaded contents = loadLocked();
        if (!value && !contents.values.contains(key) && !contents.unreadable.contains(key))
            return true; // nothing to remove: the file stays untouched, damaged or not
        contents.unreadable.remove(key);
        if (value)
            contents.values.insert(key, normalized(*value));
        else
            contents.values.remove(key);
        auto written = writeLocked(contents);
        if (!written)
            return false;
        cache_ = *written;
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
