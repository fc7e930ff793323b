#pragma once

#include "suite/SuiteApp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform
{
class Defaults;
}

namespace suite
{

// When an app may ask its person for a review, kept in the user defaults under
// "suite.review.<slug>.<name>". Holds nothing itself: every answer is read from the
// store at the call, so instances over one store agree. No locks; one thread at a time.
class SuiteReviewAsk
{
public:
    enum class Answer { sent, never };
    enum class Event { nudged, shown, sent, later, never };

    static constexpr double minimumAge = 259200; // seconds: 3 days since the first use
    static constexpr int minimumActiveDays = 3;
    static constexpr double snooze = 432000; // seconds: 5 days after a "later"
    static constexpr int laterLimit = 3;
    static constexpr double reshowAfter = 86400; // seconds: 1 day between two asks
    static constexpr double nudgeEvery = 72000; // seconds: 20 hours between two nudges
    static constexpr int activeDaysKept = 90;

    // `now` defaults to the system clock.
    SuiteReviewAsk(SuiteApp app, platform::Defaults& defaults, std::function<QDateTime()> now = {});

    std::function<void(Event)> onEvent;
    SuiteApp app() const { return app_; }

    // Records a day of use (by default today) as a "yyyy-MM-dd" text in the time zone
    // of the moment of the call.
    void noteActive(std::optional<QDateTime> day = std::nullopt);

    std::optional<QDateTime> firstSeen() const;
    std::optional<QDateTime> snoozedUntil() const;
    std::optional<QDateTime> lastAskedAt() const;
    std::optional<QDateTime> lastNudgedAt() const;
    int activeDayCount() const;
    std::optional<Answer> answer() const;
    qint64 laterCount() const;

    bool shouldAsk() const;
    bool shouldNudge() const;

    void noteShown();
    void noteNudged();
    void later();
    void never();
    void sent();

    // "suite.review.<slug>.<name>".
    QString key(const QString& name) const;
    // The day text of an instant in the system's current time zone.
    static QString dayText(const QDateTime& instant);

private:
    std::optional<QDateTime> date(const QString& name) const;
    void setDate(const QString& name, const QDateTime& instant);
    void report(Event event);

    SuiteApp app_;
    platform::Defaults& defaults;
    std::function<QDateTime()> now;
};

QString rawValue(SuiteReviewAsk::Answer answer);
QString rawValue(SuiteReviewAsk::Event event);

} // namespace suite
