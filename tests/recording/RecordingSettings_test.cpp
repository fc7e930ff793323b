// kivo-test-needs: display
//
// The recording controller's settings, the kivos folder, the removal of a raw
// recording and the relaunch.

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kivo::test::freshFolder;
using kivo::test::put;

namespace
{

// A defaults suite of its own, with none of the keys read here.
struct FreshDefaults : platform::Defaults {
    explicit FreshDefaults(const char* name)
        : platform::Defaults(QStringLiteral("test.recording.") + name)
    {
        for (const char* key : { "countdown", "countdownSeconds", "keepRaw" })
            remove(key);
    }
};

} // namespace

TEST(RecordingSettings, CountdownSecondsReadsOnlyTheChoices)
{
    const struct {
        std::optional<QVariant> countdown;
        std::optional<QVariant> seconds;
        int expected;
    } cases[] = {
        { {}, {}, 3 },
        { false, {}, 0 },
        { false, qint64(5), 0 },
        { true, qint64(5), 5 },
        { {}, qint64(5), 5 },
        { {}, qint64(4), 3 },
        { {}, qint64(0), 3 },
        { {}, qint64(-5), 3 },
        { {}, qint64(1LL << 40), 3 },
        { {}, QStringLiteral("5"), 3 },
        { {}, 5.0, 5 }, // JSON does not tell 5.0 from 5
        { {}, 5.5, 3 },
        { QStringLiteral("no"), qint64(5), 5 },
    };
    FreshDefaults d("countdown");
    for (const auto& c : cases) {
        d.remove("countdown");
        d.remove("countdownSeconds");
        if (c.countdown)
            d.set("countdown", *c.countdown);
        if (c.seconds)
            d.set("countdownSeconds", *c.seconds);
        EXPECT_EQ(RecordingController::countdownSeconds(d), c.expected)
            << (c.countdown ? c.countdown->toString().toStdString() : "-") << " "
            << (c.seconds ? c.seconds->toString().toStdString() : "-");
    }
}

TEST(RecordingSettings, SetCountdownSecondsStoresAChoice)
{
    FreshDefaults d("setCountdown");
    RecordingController::setCountdownSeconds(5, d);
    EXPECT_EQ(d.boolValue("countdown"), true);
    EXPECT_EQ(d.integerValue("countdownSeconds"), 5);
    // Off keeps the length for when the countdown comes back.
    RecordingController::setCountdownSeconds(0, d);
    EXPECT_EQ(d.boolValue("countdown"), false);
    EXPECT_EQ(d.integerValue("countdownSeconds"), 5);
    EXPECT_EQ(RecordingController::countdownSeconds(d), 0);
    RecordingController::setCountdownSeconds(4, d);
    EXPECT_EQ(d.boolValue("countdown"), true);
    EXPECT_EQ(d.integerValue("countdownSeconds"), 3);
}

TEST(RecordingSettings, KeepRawIsOnUnlessStoredOff)
{
    FreshDefaults d("keepRaw");
    EXPECT_TRUE(RecordingController::keepRawOriginals(d));
    d.set("keepRaw", QStringLiteral("false"));
    EXPECT_TRUE(RecordingController::keepRawOriginals(d));
    d.set("keepRaw", qint64(0));
    EXPECT_TRUE(RecordingController::keepRawOriginals(d));
    d.set("keepRaw", false);
    EXPECT_FALSE(RecordingController::keepRawOriginals(d));
}

TEST(RecordingSettings, APersonsSettingsFileKeepsItsEntriesThroughALaunch)
{
    // The settings as a person writes them by hand, beside a key of the screen
    // grant in the tagged form earlier launches wrote.
    platform::Defaults defaults(QStringLiteral("test.recording.byHand"));
    put(defaults.filePath(), R"({
        "countdown": true,
        "countdownSeconds": 5,
        "keepRaw": false,
        "micEnabled": false,
        "screenGrant.askedAwaitingLaunch": {"type": "bool", "value": true}
    })");
    platform::Defaults atLaunch(QStringLiteral("test.recording.byHand"));
    ScreenGrant grant(true, atLaunch);
    grant.start(); // granted: the launch clears the grant's keys

    const QJsonObject file = QJsonDocument::fromJson(kivo::test::contents(defaults.filePath())).object();
    EXPECT_EQ(file,
        (QJsonObject {
            { "countdown", true },
            { "countdownSeconds", 5 },
            { "keepRaw", false },
            { "micEnabled", false },
        }));
    platform::Defaults later(QStringLiteral("test.recording.byHand"));
    EXPECT_EQ(RecordingController::countdownSeconds(later), 5);
    EXPECT_FALSE(RecordingController::keepRawOriginals(later));

    put(defaults.filePath(), R"({"countdown": false, "screenGrant.askedAwaitingLaunch": true})");
    platform::Defaults notGranted(QStringLiteral("test.recording.byHand"));
    EXPECT_EQ(ScreenGrantMemory { &notGranted }.launch(false), ScreenGrantMemory::Launch::askedAwaitingLaunch);
    EXPECT_EQ(RecordingController::countdownSeconds(notGranted), 0);
}

TEST(RecordingSettings, TheKivosFolderFollowsTheLegacyFolderUntilItMoved)
{
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    QDir(movies + "/Kivos").removeRecursively();
    QFile::remove(movies + "/Kivos");
    EXPECT_EQ(RecordingController::kivosFolder(), movies + "/Kivo");
    ASSERT_TRUE(QDir().mkpath(movies + "/Kivos"));
    EXPECT_EQ(RecordingController::kivosFolder(), movies + "/Kivos");
    // After the move the old name is a link to the new folder.
    ASSERT_TRUE(QDir(movies + "/Kivos").removeRecursively());
    ASSERT_TRUE(QDir().mkpath(movies + "/Kivo"));
    ASSERT_TRUE(QFile::link(movies + "/Kivo", movies + "/Kivos"));
    EXPECT_EQ(RecordingController::kivosFolder(), movies + "/Kivo");
    QFile::remove(movies + "/Kivos");
}

TEST(RecordingSettings, DeleteRawOriginalRemovesTheRecordingAndLeavesTheStagedMovie)
{
    const QString dir = freshFolder("raw");
    const QString movie = dir + "/Kivo 1.mov";
    const QStringList removed { "Kivo 1.mov", "Kivo 1.cursor.json", "Kivo 1.camera.mov", "Kivo 1.keys.json",
        "Kivo 1.captions.json", "Kivo 1.edits.json", "Kivo 1.rendered.json", "Kivo 1.stage.working.json",
        "Kivo 1.voiceover-A.m4a", "Kivo 1.voiceover-B.m4a" };
    const QStringList kept { "Kivo 1.staged.mov", "Kivo 1.id.json", "Kivo 1.thumbs.heic", "Kivo 2.mov",
        "Kivo 2.voiceover-C.m4a", "Kivo 1.voiceover-D.m4a" };
    for (const QString& name : removed + kept)
        put(dir + "/" + name, "x");
    // What the edits file names, as the library reads it: two of this kivo's own, and
    // names that reach elsewhere.
    const QString outside = freshFolder("outside") + "/precious.txt";
    put(outside, "keep me");
    const QString linkedVoiceover = dir + "/Kivo 1.voiceover-L.m4a";
    ASSERT_TRUE(QFile::link(outside, linkedVoiceover));
    QStringList asked;
    RecordingController::Services services;
    services.voiceoverURLs = [&](const QString& base, const QString& folder) {
        asked << base << folder;
        // The edits file goes after the voiceovers: they are found through it.
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + base + ".edits.json"));
        return QStringList { folder + "/Kivo 1.voiceover-A.m4a", folder + "/Kivo 1.voiceover-B.m4a", outside,
            folder + "/Kivo 2.voiceover-C.m4a", folder + "/../raw/Kivo 1.voiceover-X.m4a", linkedVoiceover };
    };
    RecordingController::setServices(services);
    RecordingController::deleteRawOriginal(movie);
    RecordingController::setServices({});

    EXPECT_EQ(asked, (QStringList { "Kivo 1", dir }));
    for (const QString& name : removed)
        EXPECT_FALSE(QFileInfo::exists(dir + "/" + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + name)) << name.toStdString();
    // A link named like a voiceover is never followed, and never removed as one.
    EXPECT_EQ(kivo::test::contents(outside), "keep me");
    EXPECT_TRUE(QFileInfo(linkedVoiceover).isSymLink());

    // A movie without sidecars: only the movie goes, and nothing is reported.
    const QString lone = dir + "/Kivo 9.mov";
    put(lone, "x");
    RecordingController::deleteRawOriginal(lone);
    EXPECT_FALSE(QFileInfo::exists(lone));
}

TEST(RecordingSettings, DeleteRawOriginalRemovesALinkedSidecarNotWhatItLeadsTo)
{
    const QString dir = freshFolder("rawlink");
    const QString target = freshFolder("elsewhere") + "/notes.json";
    put(target, "mine");
    put(dir + "/Kivo 1.mov", "x");
    ASSERT_TRUE(QFile::link(target, dir + "/Kivo 1.cursor.json"));
    RecordingController::deleteRawOriginal(dir + "/Kivo 1.mov");
    EXPECT_FALSE(QFileInfo(dir + "/Kivo 1.cursor.json").isSymLink());
    EXPECT_EQ(kivo::test::contents(target), "mine");
}

TEST(RecordingSettings, RelaunchStartsThisProgramWithAnArgumentListAndAsksToQuit)
{
    struct Call {
        QString program;
        QStringList arguments;
    };
    std::vector<Call> calls;
    int quits = 0;
    bool startWorks = true;
    RecordingController::Services services;
    services.startDetached = [&](const QString& program, const QStringList& arguments, QString* error) {
        calls.push_back({ program, arguments });
        if (!startWorks)
            *error = QStringLiteral("No such file or directory");
        return startWorks;
    };
    services.requestQuit = [&] { ++quits; };
    RecordingController::setServices(services);

    platform::Defaults& grantDefaults = *ScreenGrant::shared().memory().defaults;
    grantDefaults.remove(ScreenGrantMemory::kAskedAwaitingLaunch);
    RecordingController c;
    ASSERT_TRUE(ScreenGrant::shared().usableInThisProcess());
    EXPECT_TRUE(c.relaunch());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(calls[0].arguments, (QStringList { "--relaunch-after", QString::number(::getpid()) }));
    EXPECT_EQ(quits, 1);
    // Usable here: the grant memory is left alone.
    EXPECT_FALSE(grantDefaults.object(ScreenGrantMemory::kAskedAwaitingLaunch).has_value());

    platform::log::Capture log;
    startWorks = false;
    EXPECT_FALSE(c.relaunch());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(log.lines(),
        QStringList { "Kivo: could not schedule the relaunch (No such file or directory); staying open." });
    RecordingController::setServices({});
}

TEST(RecordingSettings, TheRelaunchedRunWaitsForTheOldOneWithinItsChecks)
{
    // Timed from before the fork: the child's sleep can begin long before this thread is
    // scheduled again on a busy machine, and the old run lives at least 400 ms from here.
    auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::usleep(400 * 1000);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // Reap the child as soon as it ends, as its parent would be gone in a real relaunch.
    std::thread reaper([child] { ::waitpid(child, nullptr, 0); });
    RecordingController::awaitEndOf(child, 300, std::chrono::milliseconds(20));
    const auto waited = std::chrono::steady_clock::now() - started;
    reaper.join();
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));

    // A run that never ends is waited for at most checks × interval.
    started = std::chrono::steady_clock::now();
    RecordingController::awaitEndOf(::getpid(), 5, std::chrono::milliseconds(20));
    const auto bounded = std::chrono::steady_clock::now() - started;
    EXPECT_GE(bounded, std::chrono::milliseconds(90));
    EXPECT_LT(bounded, std::chrono::milliseconds(1500));
}
