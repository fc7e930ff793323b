// The library's texts as tables, computed in New York's time zone (not the machine's),
// across the spring change of its clocks, and in a German default locale.

#include "ui/main-window/LibraryText.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Surfaces;

namespace
{

const QTimeZone kZone("America/New_York");

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kZone);
}

struct DateCase {
    const char* what;
    QDateTime date;
    QDateTime now;
    const char* group;
    const char* made;
};

} // namespace

TEST(LibraryText, HeadingsAndMadeLinesFollowTheCalendarsZone)
{
    ASSERT_TRUE(kZone.isValid());
    // The machine's own zone and language must not matter.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QDateTime noon = at(2026, 3, 10, 12, 0);
    const DateCase cases[] = {
        { "earlier today", at(2026, 3, 10, 0, 30), noon, "Today", "Today, 12:30 AM" },
        { "later today (clock set back)", at(2026, 3, 10, 20, 0), noon, "Today", "Today, 8:00 PM" },
        { "59 s ahead", noon.addSecs(59), noon, "Today", "Just now" },
        { "59 s ago", noon.addSecs(-59), noon, "Today", "Just now" },
        { "60 s ago", noon.addSecs(-60), noon, "Today", "Today, 11:59 AM" },
        { "60 s ahead", noon.addSecs(60), noon, "Today", "Today, 12:01 PM" },
        // 01:00 UTC on the 10th is still the 9th in New York.
        { "yesterday in New York, today in UTC", QDateTime(QDate(2026, 3, 10), QTime(1, 0), QTimeZone::utc()), noon,
            "Yesterday", "Yesterday, 9:00 PM" },
        { "start of the sixth day back", at(2026, 3, 4, 0, 0), noon, "Earlier this week", "Wednesday, Mar 4" },
        { "a second before it", at(2026, 3, 3, 23, 59, 59), noon, "March 2026", "Tuesday, Mar 3" },
        { "a later day", at(2026, 3, 12, 9, 0), noon, "March 2026", "Thursday, Mar 12" },
        { "an earlier year", at(2025, 3, 4, 9, 0), noon, "March 2025", "Tuesday, Mar 4" },
        // The 8th has 23 hours: a day back from its noon is still the 7th.
        { "the day before the clocks jump", at(2026, 3, 7, 12, 30), at(2026, 3, 8, 12, 0), "Yesterday",
            "Yesterday, 12:30 PM" },
        { "just before midnight, across the jump", at(2026, 3, 7, 23, 50), at(2026, 3, 8, 3, 30), "Yesterday",
            "Yesterday, 11:50 PM" },
        { "after the jump, same day", at(2026, 3, 8, 3, 5), at(2026, 3, 8, 12, 0), "Today", "Today, 3:05 AM" },
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(LibraryText::group(c.date, c.now, kZone), QString::fromUtf8(c.group)) << c.what;
        EXPECT_EQ(LibraryText::made(c.date, c.now, kZone), QString::fromUtf8(c.made)) << c.what;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(LibraryText, JustNowEndsAtTheEarliestStaleMoment)
{
    const QDateTime now = at(2026, 3, 10, 12, 0);
    EXPECT_FALSE(LibraryText::justNowEnds({}, now));
    EXPECT_FALSE(LibraryText::justNowEnds({ now.addSecs(-60), now.addSecs(61), QDateTime() }, now));
    EXPECT_EQ(LibraryText::justNowEnds({ now.addSecs(-10), now.addSecs(-50) }, now), now.addSecs(10));
    // A date in the future goes stale a minute after it.
    EXPECT_EQ(LibraryText::justNowEnds({ now.addSecs(30) }, now), now.addSecs(90));
}

TEST(LibraryText, PreciseClockScrubIndexAndCountLine)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, const char*> clocks[] = {
        { 83.47, "1:23.5" },
        { 59.96, "1:00.0" },
        { 3725, "62:05.0" },
        { -3, "0:00.0" },
        { nan, "0:00.0" },
        { inf, "0:00.0" },
        { 0.05, "0:00.1" },
        { 0, "0:00.0" },
    };
    for (const auto& [seconds, text] : clocks)
        EXPECT_EQ(LibraryText::preciseClock(seconds), QString::fromUtf8(text)) << seconds;
    // Beyond any caller: no failure, and a clock that still reads as one.
    EXPECT_TRUE(LibraryText::preciseClock(1e300).contains(QLatin1Char(':')));

    struct Scrub {
        double fraction;
        qsizetype count;
        std::optional<qsizetype> index;
    };
    const Scrub scrubs[] = {
        { 0.5, 10, 5 },
        { 1.0, 10, 9 },
        { -0.2, 10, 0 },
        { 0.5, 12, 6 },
        { 0.0, 12, 0 },
        { 0.5, 0, std::nullopt },
        { 0.5, -3, std::nullopt },
        { nan, 10, std::nullopt },
        { 1e300, 10, 9 },
        { -1e300, 10, 0 },
    };
    for (const Scrub& s : scrubs)
        EXPECT_EQ(LibraryText::scrubIndex(s.fraction, s.count), s.index) << s.fraction << " of " << s.count;

    const QString folder = QStringLiteral("Videos \u203A Kivo");
    EXPECT_EQ(LibraryText::countLine(0, folder), QStringLiteral("0 kivos \u00B7 Videos \u203A Kivo"));
    EXPECT_EQ(LibraryText::countLine(1, folder), QStringLiteral("1 kivo \u00B7 Videos \u203A Kivo"));
    EXPECT_EQ(LibraryText::countLine(2, folder), QStringLiteral("2 kivos \u00B7 Videos \u203A Kivo"));
}
