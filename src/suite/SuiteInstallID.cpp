#include "suite/SuiteInstallID.h"

#include "platform/defaults/Defaults.h"

#include <mutex>

namespace suite
{

namespace
{

// One per process: two callers never make two different ids.
std::mutex& idLock()
{
    static std::mutex lock;
    return lock;
}

QString canonical(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// The store's own reading of a value as a Boolean: a number is true when it is not 0,
// a text when it says so.
bool readsTrue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    default:
        return false;
    }
}

} // namespace

SuiteInstallID::SuiteInstallID(platform::Defaults& defaults, std::function<QUuid()> makeUUID)
    : defaults(defaults)
    , makeUUID(std::move(makeUUID))
{
    if (!this->makeUUID)
        this->makeUUID = [] { return QUuid::createUuid(); };
}

bool SuiteInstallID::isSharing() const
{
    const auto stored = defaults.object(sharingKey);
    return !stored || readsTrue(*stored);
}

void SuiteInstallID::setSharing(bool on)
{
    defaults.set(sharingKey, on);
    if (!on)
        forget();
}

void SuiteInstallID::forget()
{
    std::lock_guard guard(idLock());
    defaults.remove(idKey);
}

QString SuiteInstallID::id()
{
    std::lock_guard guard(idLock());
    if (const auto stored = defaults.stringValue(idKey); stored && isValid(*stored))
        return *stored;
    QString made = canonical(makeUUID());
    if (!isValid(made))
        made = canonical(QUuid::createUuid());
    defaults.set(idKey, made);
    return made;
}

std::optional<QString> SuiteInstallID::storedID() const
{
    const auto stored = defaults.stringValue(idKey);
    if (stored && isValid(*stored))
        return stored;
    return std::nullopt;
}

bool SuiteInstallID::isValid(const QString& text)
{
    if (text.toUtf8().size() != 36)
        return false;
    const QUuid uuid = QUuid::fromString(text);
    // fromString reads a null UUID for text it cannot parse, which fails the last test too.
    return canonical(uuid) == text.toUpper() && !uuid.isNull();
}

QList<SuiteInstallID::Parameter> SuiteInstallID::feedParameters()
{
    if (isSharing())
        return { Parameter { { QStringLiteral("key"), feedParameterKey }, { QStringLiteral("value"), id() } } };
    if (defaults.object(idKey)) {
        std::lock_guard guard(idLock());
        defaults.remove(idKey);
    }
    return {};
}

QList<SuiteInstallID::Parameter> SuiteInstallID::feedParameters(const QList<Parameter>& others)
{
    QList<Parameter> merged;
    for (const Parameter& p : others) {
        const auto key = p.constFind(QStringLiteral("key"));
        if (key != p.constEnd() && *key == feedParameterKey)
            continue;
        merged << p;
    }
    merged << feedParameters();
    return merged;
}

} // namespace suite
