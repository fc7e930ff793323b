// When the app may ask for a review: days of use counted in the person's time zone, and
// the waits after an ask, a "later" and a nudge, with a clock the test sets.

#include "platform/defaults/Defaults.h"
#include "suite/review/SuiteReviewAsk.h"

#include "support/TestSupport.h"

#include <ctime>

using namespace suite;

namespace
{

int suites = 0;

platform::Defaults& freshStore()
{
    static std::vector<std::unique_ptr<platform::Defaults>> stores;
    stores.push_back(std::make_unique<platform::Defaults>(QStringLiteral("test.review.%1").arg(++suites)));
    return *stores.back();
}

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Sets the process's time zone for as long as it lives: a zone that is not the
// machine's, so day texts cannot pass by luck.
class Zone
{
public:
    explicit Zone(const char* zone)
        : before(qgetenv("TZ"))
        , had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~Zone()
    {
        if (had)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray before;
    bool had;
};

struct Clock {
    QDateTime now = utc("2026-12-01T12:00:00Z");
    std::function<QDateTime()> function()
    {
        return [this] { return now; };
    }
};

} // namespace

TEST(SuiteReviewAsk, CountsDaysInTheZoneOfTheMoment)
{
    Zone auckland("Pacific/Auckland"); // 13 hours ahead of UTC in December
    EXPECT_EQ(SuiteReviewAsk::dayText(utc("2026-12-14T10:59:59Z")), "2026-12-14");
    EXPECT_EQ(SuiteReviewAsk::dayText(utc("2026-12-14T11:00:00Z")), "2026-12-15");
    {
        Zone losAngeles("America/Los_Angeles");
        EXPECT_EQ(SuiteReviewAsk::dayText(utc("2026-12-14T11:00:00Z")), "2026-12-14");
    }

    platform::Defaults& store = freshStore();
    Clock clock;
    SuiteReviewAsk ask(SuiteApp::kivo, store, clock.function());
    EXPECT_EQ(ask.key("firstSeen"), "suite.review.kivo.firstSeen");
    // Three uses within one UTC day fall on two days in Auckland.
    clock.now = utc("2026-12-14T09:00:00Z");
    ask.noteActive();
    ask.noteActive(utc("2026-12-14T10:30:00Z"));
    ask.noteActive(utc("2026-12-14T12:00:00Z"));
    EXPECT_EQ(store.object("suite.review.kivo.activeDays"), QVariant(QVariantList { "2026-12-14", "2026-12-15" }));
    EXPECT_EQ(ask.firstSeen(), utc("2026-12-14T09:00:00Z"));
    // A day before the first one is appended at the end; the first day stays.
    ask.noteActive(utc("2026-12-01T00:00:00Z"));
    EXPECT_EQ(ask.activeDayCount(), 3);
    EXPECT_EQ(store.object("suite.review.kivo.activeDays")->toList().last(), "2026-12-01");
    EXPECT_EQ(ask.firstSeen(), utc("2026-12-14T09:00:00Z"));
}

TEST(SuiteReviewAsk, KeepsTheLastNinetyDays)
{
    Zone zone("Asia/Kolkata");
    platform::Defaults& store = freshStore();
    Clock clock;
    SuiteReviewAsk ask(SuiteApp::quennet, store, clock.function());
    const QDateTime start = utc("2026-01-01T12:00:00Z");
    for (int day = 0; day < 91; ++day)
        ask.noteActive(start.addDays(day));
    const QVariantList days = store.object("suite.review.quennet.activeDays")->toList();
    ASSERT_EQ(days.size(), 90);
    EXPECT_EQ(days.first(), "2026-01-02");
    EXPECT_EQ(days.last(), SuiteReviewAsk::dayText(start.addDays(90)));
    EXPECT_EQ(ask.firstSeen(), start);
}

TEST(SuiteReviewAsk, AsksAtTheBoundaries)
{
    const QDateTime now = utc("2026-12-20T12:00:00Z");
    const auto ago = [&](qint64 seconds) { return QVariant(now.addSecs(-seconds)); };
    using Keys = std::map<QString, QVariant>;
    const QVariant threeDays = QVariantList { "2026-12-01", "2026-12-02", "2026-12-03" };
    const Keys due { { "firstSeen", ago(259200) }, { "activeDays", threeDays } };
    const auto with = [&](Keys extra) {
        Keys k = due;
        for (auto& [key, value] : extra)
            k[key] = value;
        return k;
    };
    struct Case {
        const char* what;
        Keys keys;
        bool ask;
        bool nudge;
    };
    const Case cases[] = {
        { "fresh", {}, false, false },
        { "first use 3 days ago, 3 days of use", due, true, true },
        { "first use a second short of 3 days", with({ { "firstSeen", ago(259199) } }), false, false },
        { "two days of use", with({ { "activeDays", QVariantList { "2026-12-01", "2026-12-02" } } }), false, false },
        { "no days recorded", Keys { { "firstSeen", ago(400000) } }, false, false },
        { "first use stored as text", with({ { "firstSeen", "2026-01-01T00:00:00Z" } }), false, false },
        { "first use in the future", with({ { "firstSeen", ago(-10) } }), false, false },
        { "asked exactly a day ago", with({ { "lastAskedAt", ago(86400) } }), true, true },
        { "asked a second under a day ago", with({ { "lastAskedAt", ago(86399) } }), false, false },
        { "asked in the future", with({ { "lastAskedAt", ago(-100) } }), false, false },
        { "snoozed until now", with({ { "snoozedUntil", ago(0) } }), true, true },
        { "snoozed a second more", with({ { "snoozedUntil", ago(-1) } }), false, false },
        { "two laters", with({ { "laterCount", qint64(2) } }), true, true },
        { "three laters", with({ { "laterCount", qint64(3) }, { "snoozedUntil", ago(999999) } }), false, false },
        { "answered sent", with({ { "answer", "sent" } }), false, false },
        { "answered never", with({ { "answer", "never" } }), false, false },
        { "an answer it does not know", with({ { "answer", "maybe" } }), true, true },
        { "nudged exactly 20 hours ago", with({ { "lastNudgedAt", ago(72000) } }), true, true },
        { "nudged a second under 20 hours ago", with({ { "lastNudgedAt", ago(71999) } }), true, false },
    };
    Zone zone("Europe/Berlin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Defaults& store = freshStore();
        SuiteReviewAsk ask(SuiteApp::kivo, store, [&] { return now; });
        for (const auto& [name, value] : c.keys)
            ASSERT_TRUE(store.set(ask.key(name), value));
        EXPECT_EQ(ask.shouldAsk(), c.ask);
        EXPECT_EQ(ask.shouldNudge(), c.nudge);
    }
}

TEST(SuiteReviewAsk, OutcomesAreStoredAndReported)
{
    Zone zone("America/Sao_Paulo");
    platform::Defaults& store = freshStore();
    Clock clock;
    SuiteReviewAsk ask(SuiteApp::ostrel, store, clock.function());
    QStringList events;
    ask.onEvent = [&](SuiteReviewAsk::Event e) { events << rawValue(e); };

    // A text under firstSeen is "something stored": noteActive leaves it.
    ASSERT_TRUE(store.set(ask.key("firstSeen"), "yesterday"));
    ask.noteActive();
    EXPECT_EQ(store.stringValue(ask.key("firstSeen")), "yesterday");
    EXPECT_EQ(ask.firstSeen(), std::nullopt);
    store.remove(ask.key("firstSeen"));

    for (int day = 0; day < 3; ++day) {
        ask.noteActive();
        clock.now = clock.now.addDays(1);
    }
    EXPECT_TRUE(ask.shouldAsk());
    ask.noteShown();
    EXPECT_EQ(ask.lastAskedAt(), clock.now);
    EXPECT_FALSE(ask.shouldAsk());
    clock.now = clock.now.addDays(1);
    ask.noteNudged();
    EXPECT_EQ(ask.lastNudgedAt(), clock.now);
    EXPECT_TRUE(ask.shouldAsk());
    EXPECT_FALSE(ask.shouldNudge());

    ask.later();
    EXPECT_EQ(ask.laterCount(), 1);
    EXPECT_EQ(ask.snoozedUntil(), clock.now.addSecs(432000));
    clock.now = clock.now.addSecs(432000);
    EXPECT_TRUE(ask.shouldAsk());
    ask.later();
    clock.now = clock.now.addDays(6);
    EXPECT_TRUE(ask.shouldAsk());
    ask.later();
    clock.now = clock.now.addDays(60);
    EXPECT_FALSE(ask.shouldAsk()) << "the third later ends asking";

    ask.sent();
    EXPECT_EQ(ask.answer(), SuiteReviewAsk::Answer::sent);
    EXPECT_EQ(store.stringValue(ask.key("answer")), "sent");
    ask.never();
    EXPECT_EQ(ask.answer(), SuiteReviewAsk::Answer::never);
    EXPECT_EQ(events, QStringList({ "shown", "nudged", "later", "later", "later", "sent", "never" }));
    // Dates stay dates in the store, for the next launch.
    EXPECT_EQ(store.object(ask.key("lastAskedAt"))->metaType().id(), QMetaType::QDateTime);
    EXPECT_EQ(SuiteReviewAsk(SuiteApp::ostrel, store).lastAskedAt(), clock.now);
}
