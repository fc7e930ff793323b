// The release notes compiled into the app and the What's New decision: once per
// version, never on a fresh install, versions compared as numbers.

#include "captions/CaptionModelDownloader.h"
#include "captions/CaptionModelManifest.h"
#include "platform/defaults/Defaults.h"
#include "updates/Changelog.h"
#include "updates/WhatsNew.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QRegularExpression>

namespace
{

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.whatsnew-test-%1").arg(++next);
}

using Decision = WhatsNew::Decision;

} // namespace

TEST(Changelog, TwentyEightReleasesNewestFirst)
{
    const auto& entries = Changelog::entries();
    ASSERT_EQ(entries.size(), 28u);
    const QStringList versions { "4.1.0", "4.0.5", "4.0.4", "4.0.2", "4.0.1", "4.0.0", "2.5.4", "2.5.3", "2.5.1",
        "2.5.0", "2.4.1", "2.4.0", "2.2.0", "2.1.3", "2.1.2", "2.1.1", "2.0.1", "2.0.0", "1.5.0", "1.4.0", "1.3.0",
        "1.2.5", "1.2.4", "1.2.2", "1.2.0", "1.1.1", "1.0.2", "1.0.0" };
    const QRegularExpression date(
        QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]?, 2026$"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].version, versions[qsizetype(i)]);
        EXPECT_EQ(entries[i].id(), entries[i].version);
        EXPECT_TRUE(date.match(entries[i].date).hasMatch()) << entries[i].date.toStdString();
        EXPECT_FALSE(entries[i].headline.isEmpty());
        EXPECT_GE(entries[i].points.size(), 1);
        EXPECT_LE(entries[i].points.size(), 12);
        if (i > 0)
            EXPECT_TRUE(WhatsNew::isNewer(entries[i - 1].version, entries[i].version));
    }
    EXPECT_EQ(entries[0].date, "Oct 14, 2026");
    EXPECT_EQ(entries[0].headline, "Better captions, in about 100 languages");
    EXPECT_EQ(entries[0].points.size(), 5);
    EXPECT_EQ(entries[5].headline, "Kivo 4: record your screen and it comes out already edited");
    EXPECT_EQ(entries[5].points.size(), 7);
    EXPECT_EQ(entries[6].headline, "An anonymous install count, and a switch to turn it off");
    EXPECT_EQ(entries[26].headline, "Kivo keeps itself up to date");
    EXPECT_EQ(entries[26].points.size(), 6);
    EXPECT_EQ(entries[27].headline, "Kivo 1.0: screen recordings that land already edited");
    EXPECT_EQ(entries[27].date, "Jul 24, 2026");
    // The same list on every call.
    EXPECT_EQ(&Changelog::entries(), &entries);
}

TEST(Changelog, TheCaptionsNoteGivesTheDownloadSizeTheDownloadButtonGives)
{
    const auto entries = Changelog::entries();
    const auto it = std::ranges::find(entries, QStringLiteral("4.1.0"), &ChangelogEntry::version);
    ASSERT_NE(it, entries.end());
    const QString size = CaptionModelText::approximate(CaptionModelManifest::totalSize(CaptionModelManifest::files()));
    const QRegularExpression any(QStringLiteral("about (\\d+ MB|\\d+\\.\\d GB)"));
    QStringList named;
    for (const QString& point : it->points)
        for (auto match = any.globalMatch(point); match.hasNext();)
            named << match.next().captured(1);
    EXPECT_EQ(named, QStringList { size });
}

TEST(Changelog, CurrentVersionIsTheBuildsOwnElseTheNewestEntry)
{
    EXPECT_EQ(Changelog::currentVersion("7.3.1"), "7.3.1");
    EXPECT_EQ(Changelog::currentVersion(""), "4.1.0");
    EXPECT_EQ(Changelog::currentVersion(), Changelog::currentVersion(Changelog::bundleVersion()));
}

TEST(WhatsNew, Decisions)
{
    struct Case {
        std::optional<QString> seen;
        QString current;
        bool ranBefore;
        Decision decision;
    };
    const Case cases[] = {
        { std::nullopt, "", true, Decision::nothing() },
        { "4.0.5", "", true, Decision::nothing() },
        { std::nullopt, "4.1.0", false, Decision::rememberSilently("4.1.0") },
        { std::nullopt, "4.1.0", true, Decision::show("4.1.0") },
        { "4.0.5", "4.1.0", false, Decision::show("4.1.0") },
        { "4.1.0", "4.1.0", true, Decision::nothing() },
        { "4.1.0", "4.0.5", true, Decision::nothing() },
        { "4.1", "4.1.0", true, Decision::show("4.1.0") },
        { "4.1.0", "4.1", true, Decision::nothing() },
        { "4.9.0", "4.10.0", true, Decision::show("4.10.0") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WhatsNew::decide(c.seen, c.current, c.ranBefore), c.decision)
            << c.seen.value_or("<none>").toStdString() << " -> " << c.current.toStdString();
}

TEST(WhatsNew, AFreshInstallRemembersQuietlyAndNeverShows)
{
    platform::Defaults defaults(freshSuite());
    EXPECT_FALSE(WhatsNew::ranBefore(defaults));
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries()));
    EXPECT_EQ(defaults.stringValue(WhatsNew::kSeenVersionKey), "4.1.0");
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries()));
}

TEST(WhatsNew, AnUpdateFromBeforeTheKeyShowsOnce)
{
    platform::Defaults defaults(freshSuite());
    defaults.set("keepRaw", true);
    EXPECT_TRUE(WhatsNew::ranBefore(defaults));
    const auto entry = WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "4.1.0");
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries()));
}

TEST(WhatsNew, EachPriorRunKeyProvesARun)
{
    ASSERT_EQ(WhatsNew::priorRunKeys().size(), 16);
    EXPECT_EQ(WhatsNew::priorRunKeys().front(), "countdown");
    EXPECT_EQ(WhatsNew::priorRunKeys().back(), "firstRunShown");
    for (const QString& key : WhatsNew::priorRunKeys()) {
        platform::Defaults defaults(freshSuite());
        defaults.set(key, 0);
        EXPECT_TRUE(WhatsNew::ranBefore(defaults)) << key.toStdString();
    }
}

TEST(WhatsNew, UpdatesShowOnceAndDowngradesKeepTheNewerVersion)
{
    platform::Defaults defaults(freshSuite());
    defaults.set(WhatsNew::kSeenVersionKey, "4.0.5");
    ASSERT_TRUE(WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries()));
    EXPECT_EQ(defaults.stringValue(WhatsNew::kSeenVersionKey), "4.1.0");
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.1.0", Changelog::entries()));

    // A downgrade shows nothing and leaves the newer version stored.
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.0.5", Changelog::entries()));
    EXPECT_EQ(defaults.stringValue(WhatsNew::kSeenVersionKey), "4.1.0");
    WhatsNew::remember("4.0.5", defaults);
    EXPECT_EQ(defaults.stringValue(WhatsNew::kSeenVersionKey), "4.1.0");

    // 4.1.0 is newer than 4.1: seen 4.1 shows 4.1.0 once.
    platform::Defaults shorter(freshSuite());
    shorter.set(WhatsNew::kSeenVersionKey, "4.1");
    ASSERT_TRUE(WhatsNew::entryToShowAtLaunch(shorter, "4.1.0", Changelog::entries()));
    EXPECT_EQ(shorter.stringValue(WhatsNew::kSeenVersionKey), "4.1.0");
}

TEST(WhatsNew, AVersionWithoutNotesIsRecordedAndNeverOpens)
{
    platform::Defaults defaults(freshSuite());
    defaults.set(WhatsNew::kSeenVersionKey, "4.1.0");
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.2.0", Changelog::entries()));
    EXPECT_EQ(defaults.stringValue(WhatsNew::kSeenVersionKey), "4.2.0");
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "4.2.0", Changelog::entries()));
}

TEST(WhatsNew, AnEmptyVersionWritesNothing)
{
    platform::Defaults defaults(freshSuite());
    defaults.set("keepRaw", true);
    EXPECT_FALSE(WhatsNew::entryToShowAtLaunch(defaults, "", Changelog::entries()));
    EXPECT_FALSE(defaults.object(WhatsNew::kSeenVersionKey));
}
