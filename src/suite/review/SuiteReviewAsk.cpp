#include "suite/review/SuiteReviewAsk.h"

#include "platform/defaults/Defaults.h"

#include <QTimeZone>

#include <ctime>

namespace suite
{

namespace
{

// Seconds from `from` to `to`; negative when `from` lies after `to`.
double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

QString rawValue(SuiteReviewAsk::Answer answer)
{
    return answer == SuiteReviewAsk::Answer::sent ? QStringLiteral("sent") : QStringLiteral("never");
}

QString rawValue(SuiteReviewAsk::Event event)
{
    switch (event) {
    case SuiteReviewAsk::Event::nudged:
        return QStringLiteral("nudged");
    case SuiteReviewAsk::Event::shown:
        return QStringLiteral("shown");
    case SuiteReviewAsk::Event::sent:
        return QStringLiteral("sent");
    case SuiteReviewAsk::Event::later:
        return QStringLiteral("later");
    case SuiteReviewAsk::Event::never:
        return QStringLiteral("never");
    }
    return {};
}

SuiteReviewAsk::SuiteReviewAsk(SuiteApp app, platform::Defaults& defaults, std::function<QDateTime()> now)
    : app_(app)
    , defaults(defaults)
    , now(std::move(now))
{
    if (!this->now)
        this->now = [] { return QDateTime::currentDateTimeUtc(); };
}

QString SuiteReviewAsk::key(const QString& name) const
{
    return QStringLiteral("suite.review.") + rawValue(app_) + QLatin1Char('.') + name;
}

QString SuiteReviewAsk::dayText(const QDateTime& instant)
{
    // The zone is read afresh each time (TZ may have changed since the last call); the
    // format's digits and dashes are the same in every locale.
    ::tzset();
    return instant.toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> SuiteReviewAsk::date(const QString& name) const
{
    const auto stored = defaults.object(key(name));
    if (!stored || stored->metaType().id() != QMetaType::QDateTime || !stored->toDateTime().isValid())
        return std::nullopt;
    return stored->toDateTime();
}

void SuiteReviewAsk::setDate(const QString& name, const QDateTime& instant)
{
    defaults.set(key(name), instant);
}

void SuiteReviewAsk::report(Event event)
{
    if (onEvent)
        onEvent(event);
}

void SuiteReviewAsk::noteActive(std::optional<QDateTime> day)
{
    const QDateTime d = day.value_or(now());
    if (!defaults.object(key(QStringLiteral("firstSeen"))))
        setDate(QStringLiteral("firstSeen"), d);
    const QString text = dayText(d);
    const QString daysKey = key(QStringLiteral("activeDays"));
    const auto stored = defaults.object(daysKey);
    QVariantList days;
    if (stored && stored->metaType().id() == QMetaType::QVariantList)
        days = stored->toList();
    for (const QVariant& v : days)
        if (v.metaType().id() == QMetaType::QString && v.toString() == text)
            return;
    days << text;
    while (days.size() > activeDaysKept)
        days.removeFirst();
    defaults.set(daysKey, days);
}

std::optional<QDateTime> SuiteReviewAsk::firstSeen() const
{
    return date(QStringLiteral("firstSeen"));
}

std::optional<QDateTime> SuiteReviewAsk::snoozedUntil() const
{
    return date(QStringLiteral("snoozedUntil"));
}

std::optional<QDateTime> SuiteReviewAsk::lastAskedAt() const
{
    return date(QStringLiteral("lastAskedAt"));
}

std::optional<QDateTime> SuiteReviewAsk::lastNudgedAt() const
{
    return date(QStringLiteral("lastNudgedAt"));
}

int SuiteReviewAsk::activeDayCount() const
{
    const auto stored = defaults.object(key(QStringLiteral("activeDays")));
    if (!stored || stored->metaType().id() != QMetaType::QVariantList)
        return 0;
    return int(stored->toList().size());
}

std::optional<SuiteReviewAsk::Answer> SuiteReviewAsk::answer() const
{
    const auto stored = defaults.stringValue(key(QStringLiteral("answer")));
    if (stored == QLatin1String("sent"))
        return Answer::sent;
    if (stored == QLatin1String("never"))
        return Answer::never;
    return std::nullopt;
}

qint64 SuiteReviewAsk::laterCount() const
{
    return defaults.integerValue(key(QStringLiteral("laterCount"))).value_or(0);
}

bool SuiteReviewAsk::shouldAsk() const
{
    if (answer())
        return false;
    if (laterCount() >= laterLimit)
        return false;
    const QDateTime t = now();
    if (const auto until = snoozedUntil(); until && *until > t)
        return false;
    if (const auto asked = lastAskedAt(); asked && secondsBetween(*asked, t) < reshowAfter)
        return false;
    const auto first = firstSeen();
    if (!first || secondsBetween(*first, t) < minimumAge)
        return false;
    if (!defaults.object(key(QStringLiteral("activeDays"))))
        return false;
    return activeDayCount() >= minimumActiveDays;
}

bool SuiteReviewAsk::shouldNudge() const
{
    if (!shouldAsk())
        return false;
    const auto nudged = lastNudgedAt();
    return !nudged || secondsBetween(*nudged, now()) >= nudgeEvery;
}

void SuiteReviewAsk::noteShown()
{
    setDate(QStringLiteral("lastAskedAt"), now());
    report(Event::shown);
}

void SuiteReviewAsk::noteNudged()
{
    setDate(QStringLiteral("lastNudgedAt"), now());
    report(Event::nudged);
}

void SuiteReviewAsk::later()
{
    defaults.set(key(QStringLiteral("laterCount")), laterCount() + 1);
    setDate(QStringLiteral("snoozedUntil"), now().addMSecs(qint64(snooze * 1000)));
    setDate(QStringLiteral("lastAskedAt"), now());
    report(Event::later);
}

void SuiteReviewAsk::never()
{
    defaults.set(key(QStringLiteral("answer")), rawValue(Answer::never));
    setDate(QStringLiteral("lastAskedAt"), now());
    report(Event::never);
}

void SuiteReviewAsk::sent()
{
    defaults.set(key(QStringLiteral("answer")), rawValue(Answer::sent));
    setDate(QStringLiteral("lastAskedAt"), now());
    report(Event::sent);
}

} // namespace suite
