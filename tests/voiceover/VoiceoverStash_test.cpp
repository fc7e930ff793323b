#include "voiceover/VoiceoverStash.h"

#include "library/folders/StorageRoot.h"
#include "platform/files/Files.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "voiceover/VoiceoverPCMFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <unistd.h>

using platform::media::MediaTime;

namespace
{

// A voiceover file of `seconds` at 48 kHz mono, left unclosed as a quit leaves it.
void leftover(const QString& path, double seconds)
{
    auto file = VoiceoverPCMFile::create(path, 1);
    ASSERT_TRUE(file.has_value());
    PCMBuffer buffer;
    buffer.channels = 1;
    buffer.sampleRate = 48000;
    buffer.samples.assign(size_t(seconds * 48000), 1000);
    ASSERT_TRUE((*file)->write(buffer).has_value());
}

QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(VoiceoverStash, NamesFilesInWesternDigitsWhateverTheLocale)
{
    // The harness runs this under de_DE.UTF-8.
    const QDateTime at(QDate(2025, 3, 4), QTime(9, 5, 7));
    EXPECT_EQ(VoiceoverStash::filename(at), "Voiceover 2025-03-04 at 09.05.07.caf");
}

TEST(VoiceoverStash, PrepareMakesTheInflightFolderOrSaysWhyNot)
{
    const QString folder = kivo::test::freshFolder() + "/deep/Voiceovers";
    ASSERT_TRUE(VoiceoverStash::prepare(folder).has_value());
    EXPECT_TRUE(QFileInfo(folder + "/.inflight").isDir());
    EXPECT_TRUE(VoiceoverStash::prepare(folder).has_value());

    const QString refused = kivo::test::freshFolder() + "/Voiceovers";
    platform::files::FailWrites fail(refused, EACCES);
    auto failed = VoiceoverStash::prepare(refused);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), VoiceoverFailure::Kind::folderUnwritable);
    EXPECT_EQ(failed.error().path(), VoiceoverStash::readable(refused));
}

TEST(VoiceoverStash, ReadablePathsShowTheHomeAsTilde)
{
    // The account's home is what counts; the harness's HOME may differ from it.
    const QString real = StorageRoot::realHome().value_or(QDir::homePath());
    EXPECT_EQ(VoiceoverStash::readable(real + "/Videos/x.caf"), "~/Videos/x.caf");
    EXPECT_EQ(VoiceoverStash::readable("/opt/elsewhere"), "/opt/elsewhere");
}

// What a quit leaves behind: readable files come out as recovered, unreadable
// ones as damaged, empty ones go; a folder or a link inside is not touched.
TEST(VoiceoverStash, SalvageRecoversMovesAsideAndRemoves)
{
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    const QString inflight = folder + "/.inflight";
    ASSERT_TRUE(VoiceoverStash::prepare(folder).has_value());

    leftover(inflight + "/Voiceover 2025-03-04 at 09.05.07.caf", 4.5);
    leftover(inflight + "/Voiceover take", 1.0); // no extension
    // A recovered name already in use gets " 2".
    kivo::test::put(folder + "/Voiceover take (recovered).caf", "taken");
    leftover(inflight + "/Voiceover 2025-03-04 at 09.07.00.caf", 0.1); // too short: damaged
    kivo::test::put(inflight + "/Voiceover 2025-03-04 at 09.08.00.caf", QByteArray(500, 'x')); // garbage
    kivo::test::put(inflight + "/Voiceover 2025-03-04 at 09.09.00.caf", {}); // empty
    // Not a recording's: a folder (empty, which a careless salvage would take with
    // it) and a link to a file elsewhere.
    ASSERT_TRUE(QDir().mkpath(inflight + "/a folder"));
    const QString outside = kivo::test::freshFolder() + "/precious.txt";
    kivo::test::put(outside, "keep me");
    ASSERT_TRUE(QFile::link(outside, inflight + "/link.caf"));
    ASSERT_TRUE(QFile::link(outside + ".missing", inflight + "/dangling.caf"));

    const VoiceoverStash::Salvage salvage = VoiceoverStash::salvage(folder);

    ASSERT_EQ(salvage.recovered.size(), 2u);
    EXPECT_EQ(salvage.recovered[0].url, folder + "/Voiceover 2025-03-04 at 09.05.07 (recovered).caf");
    EXPECT_DOUBLE_EQ(salvage.recovered[0].duration, 4.5);
    EXPECT_EQ(salvage.recovered[1].url, folder + "/Voiceover take (recovered) 2.caf");
    EXPECT_EQ(salvage.damaged,
        (std::vector<QString> { folder + "/Voiceover 2025-03-04 at 09.07.00 (damaged).caf",
            folder + "/Voiceover 2025-03-04 at 09.08.00 (damaged).caf" }));
    EXPECT_EQ(salvage.removedEmpty, 1);
    EXPECT_EQ(names(inflight), (QStringList { "a folder", "dangling.caf", "link.caf" }));
    EXPECT_EQ(kivo::test::contents(outside), "keep me");
    EXPECT_EQ(kivo::test::contents(salvage.damaged[1]), QByteArray(500, 'x'));

    const QStringList sentences = salvage.sentences();
    ASSERT_EQ(sentences.size(), 2);
    EXPECT_EQ(sentences[0],
        "2 voiceovers were still recording when Kivo last quit. 5.5 seconds of it survived and is in your Kivo "
        "Projects folder, under Voiceovers, with \u201Crecovered\u201D in the name. Drag it onto an audio track "
        "to use it.");
    EXPECT_EQ(sentences[1],
        "\u201CVoiceover 2025-03-04 at 09.07.00 (damaged).caf\u201D, \u201CVoiceover 2025-03-04 at 09.08.00 "
        "(damaged).caf\u201D was left behind by a voiceover that did not finish and will not open. It has been "
        "moved to your Kivo Projects folder, under Voiceovers, rather than deleted, in case another app can read "
        "it.");

    // Nothing left to do the second time.
    EXPECT_TRUE(VoiceoverStash::salvage(folder).sentences().isEmpty());
}

TEST(VoiceoverStash, SalvageSentencesAndTheQuietCases)
{
    // No in-flight folder at all.
    const auto none = VoiceoverStash::salvage(kivo::test::freshFolder() + "/Voiceovers");
    EXPECT_TRUE(none.recovered.empty() && none.damaged.empty() && none.removedEmpty == 0);
    EXPECT_TRUE(none.sentences().isEmpty());

    VoiceoverStash::Salvage one;
    one.recovered = { { "/v/a (recovered).caf", 4.5 } };
    EXPECT_EQ(one.sentences().value(0).left(66), "A voiceover was still recording when Kivo last quit. 4.5 seconds o");
    VoiceoverStash::Salvage three;
    three.recovered = { { "/v/a.caf", 1 }, { "/v/b.caf", 2 }, { "/v/c.caf", 3 } };
    three.removedEmpty = 4;
    ASSERT_EQ(three.sentences().size(), 1);
    EXPECT_TRUE(three.sentences()[0].startsWith(
        "3 voiceovers were still recording when Kivo last quit. 6 seconds of it survived"));
}

TEST(VoiceoverStash, AMoveThatCannotHappenLeavesTheLeftoverForNextTime)
{
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    ASSERT_TRUE(VoiceoverStash::prepare(folder).has_value());
    const QString path = folder + "/.inflight/Voiceover 2025-03-04 at 10.00.00.caf";
    leftover(path, 1.0);
    {
        platform::files::FailWrites fail(folder + "/Voiceover", EIO);
        const auto salvage = VoiceoverStash::salvage(folder);
        EXPECT_TRUE(salvage.recovered.empty());
        EXPECT_TRUE(salvage.sentences().isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(VoiceoverStash::salvage(folder).recovered.size(), 1u);
}

// A voiceover moved next to a kivo on another, nearly full disk: the move fails and
// says so, the voiceover stays whole where it was, and no cut-short copy is left.
TEST(VoiceoverStash, AMoveOntoAFullerDiskFailsAndKeepsTheVoiceoverWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a second file system needs root";
    const kivo::test::SmallDisk disk("kivos", 256 * 1024);
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    ASSERT_TRUE(VoiceoverStash::prepare(folder).has_value());
    const QString path = folder + "/.inflight/Voiceover 2025-03-04 at 10.00.00.caf";
    leftover(path, 2.8); // about 270 KB
    const QByteArray recorded = kivo::test::contents(path);
    ASSERT_GT(recorded.size(), 256 * 1024);

    auto moved = VoiceoverStash::moveFile(path, disk.path() + "/Talk.voiceover.caf");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, ENOSPC);
    EXPECT_EQ(kivo::test::contents(path), recorded);
    EXPECT_TRUE(names(disk.path()).isEmpty()) << names(disk.path()).join(", ").toStdString();

    // A shorter one fits and arrives whole.
    const QString shorter = folder + "/.inflight/Voiceover 2025-03-04 at 10.01.00.caf";
    leftover(shorter, 1.0);
    const QByteArray fits = kivo::test::contents(shorter);
    ASSERT_TRUE(VoiceoverStash::moveFile(shorter, disk.path() + "/Talk.voiceover.caf"));
    EXPECT_EQ(kivo::test::contents(disk.path() + "/Talk.voiceover.caf"), fits);
    EXPECT_FALSE(QFileInfo::exists(shorter));
}

TEST(VoiceoverAnchor, PlacesTheFirstSampleOnTheTimeline)
{
    const MediaTime press = MediaTime::fromSeconds(1000, 1'000'000'000);
    auto after = [&](double s) { return press + MediaTime::fromSeconds(s, 1'000'000'000); };
    struct Case {
        double projectTime;
        double firstSampleAfter;
        double latency;
        double start;
    };
    const std::vector<Case> cases = {
        { 10.0, 0.30, 0.05, 10.25 }, { 10.0, 2.5, 0, 10.0 }, // outside the window: the press time
        { 10.0, 2.0, 0, 12.0 }, // both ends of the window are inside
        { 10.0, -0.5, 0, 9.5 }, { 0.1, -0.4, 0, 0 }, // negative sum
        { -3, 5, 0, 0 }, // outside the window, negative press time
        { std::nan(""), 0.1, 0, 0 }, { 10.0, 0.3, std::nan(""), 10.3 }, // unknown latency is not subtracted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projectTime);
        SCOPED_TRACE(c.firstSampleAfter);
        const VoiceoverAnchor anchor { c.projectTime, press, after(c.firstSampleAfter), c.latency };
        EXPECT_NEAR(anchor.start(), c.start, 1e-9);
    }
    EXPECT_EQ((VoiceoverAnchor { 10, press, MediaTime::invalid(), 0 }.start()), 10);
}
