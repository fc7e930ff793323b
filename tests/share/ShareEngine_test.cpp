// kivo-test-needs: display
// The share engine end to end on small real kivos: a movie into a folder, a GIF onto the
// clipboard, a copy of the recording; the outcome, the progress rows, the remembered
// folder and the export moment; stops, failures and the last share kept as the staged
// movie.

#include "library/KivoGraph.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/media/MovieProbe.h"
#include "platform/workspace/Workspace.h"
#include "recording/RecordingController.h"
#include "share/ShareEngine.h"
#include "suite/graph/SuiteGraphReader.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QUrl>

using kivo::test::contents;
using kivo::test::kEventCeiling;
using kivo::test::put;
using State = ShareStage::State;
using ID = ShareStage::ID;

namespace
{

// What the engine told the app.
struct Calls {
    bool keepOriginal = true;
    QStringList removed;
    QStringList clipboard;
    struct Shared {
        QString url, format, kivoName;
    };
    QList<Shared> shared;
    QString copies;
};

ShareEngine::Environment environment(Calls& calls, const QString& graphRoot = {})
{
    ShareEngine::Environment env;
    env.keepOriginal = [&calls] { return calls.keepOriginal; };
    env.removeOriginal = [&calls](const QString& url) { calls.removed << url; };
    env.copyToClipboard = [&calls](const QString& url) {
        calls.clipboard << url;
        platform::workspace::copyFileToClipboard(url);
    };
    env.wallpaperURL = [] { return std::optional<QString>(); };
    env.copiesFolder = [&calls] { return calls.copies; };
    env.didShare = [&calls, graphRoot](const QString& url, const QString& format, const QString& name) {
        calls.shared << Calls::Shared { url, format, name };
        if (!graphRoot.isEmpty())
            KivoGraph(graphRoot).recordExport(QFileInfo(url).fileName(), QFileInfo(url).absolutePath(), format, name);
    };
    return env;
}

struct Kivo {
    QString folder;
    QString movie;
};

// A 2-second recording of 320 x 180, with or without sound, made once and copied for each test.
Kivo fixture(const QString& name = "Fixture", bool microphone = true)
{
    static QString withSound;
    static QString silent;
    QString& made = microphone ? withSound : silent;
    if (made.isEmpty()) {
        kivo::test::FixtureKivo spec;
        spec.size = QSize(320, 180);
        spec.seconds = 2;
        spec.microphone = microphone;
        const QString folder = kivo::test::freshFolder("fixture");
        const auto kivo = spec.make(folder);
        EXPECT_TRUE(kivo) << (kivo ? "" : kivo.error().toStdString());
        made = folder;
    }
    Kivo kivo { kivo::test::freshFolder("kivos"), {} };
    for (const QString& file : QDir(made).entryList(QDir::Files)) {
        QString target = file;
        target.replace("Fixture", name);
        QFile::copy(made + "/" + file, kivo.folder + "/" + target);
    }
    kivo.movie = kivo.folder + "/" + name + ".mov";
    return kivo;
}

// A voiceover of the kivo at `start`, with the file name the naming rule gives it.
Voiceover voiceover(const QString& movie, double start, const QString& extension)
{
    Voiceover voice;
    voice.id = QUuid::createUuid();
    voice.start = start;
    voice.duration = 1;
    voice.file = Voiceover::fileName(movie, voice.id, extension);
    return voice;
}

// Whether a thread of this process is named after the share render's queue.
bool renderThreadRunning()
{
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (contents("/proc/self/task/" + task + "/comm").startsWith("kivo.share.ren"))
            return true;
    }
    return false;
}

ShareOutcome await(QFuture<ShareOutcome> future)
{
    EXPECT_TRUE(kivo::test::waitUntil([&] { return future.isFinished(); }, kEventCeiling));
    return future.isFinished() ? future.result() : ShareOutcome::failed("<still running>");
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::vector<ID> ids(const ShareProgress& progress)
{
    std::vector<ID> list;
    for (const ShareStage& stage : progress.stages)
        list.push_back(stage.id);
    return list;
}

std::vector<State> states(const ShareProgress& progress)
{
    std::vector<State> list;
    for (const ShareStage& stage : progress.stages)
        list.push_back(stage.state);
    return list;
}

// Every published progress, and whether the final file already existed then.
struct Watch {
    std::vector<ShareProgress> seen;
    std::vector<bool> fileThere;
    Watch(ShareEngine& engine, const QString& finalURL)
    {
        QObject::connect(&engine, &ShareEngine::progressChanged, &engine, [this, &engine, finalURL] {
            seen.push_back(engine.progress());
            fileThere.push_back(QFileInfo::exists(finalURL));
        });
    }
};

} // namespace

TEST(ShareEngine, AVideoIntoAFolderIsRenderedNamedRememberedAndRecorded)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports") + "/Exports";
    const QString graph = kivo::test::freshFolder("graph");
    put(kivo.folder + "/Fixture.staged.mov", "staged before");
    Calls calls;
    ShareEngine engine(environment(calls, graph));
    Watch watch(engine, exports + "/Fixture.mp4");

    const ShareKivo shared { "Fixture", kivo.movie, KivoEdits {} };
    const ShareOutcome outcome
        = await(engine.share(shared, ShareKind::video, ShareQuality::p720, ShareDestination::save(exports)));

    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
    EXPECT_EQ(outcome.url(), exports + "/Fixture.mp4");
    EXPECT_EQ(outcome.bytes(), QFileInfo(outcome.url()).size());
    EXPECT_GT(outcome.estimate(), 100000);
    EXPECT_FALSE(outcome.originalRemoved());
    EXPECT_FALSE(outcome.note());
    EXPECT_EQ(engine.outcome(), outcome);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(ShareEngine::sharing().contains("Fixture"));
    EXPECT_EQ(entries(exports), QStringList { "Fixture.mp4" });

    const auto movie = platform::media::probeMovie(outcome.url());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->naturalSize, QSize(1280, 720));
    EXPECT_EQ(movie->audioTrackCount(), 1);
    EXPECT_NEAR(movie->durationSeconds, 2.0, 0.6);

    // The rows, in order, and how they ended.
    const ShareProgress& last = engine.progress();
    EXPECT_EQ(ids(last), (std::vector { ID::read, ID::edit, ID::frames, ID::captions, ID::write }));
    EXPECT_EQ(states(last), (std::vector { State::done, State::done, State::done, State::skipped, State::done }));
    EXPECT_EQ(last.stages[3].title, "Captions are off");
    EXPECT_EQ(last.stages[4].title, QStringLiteral("Writing \u201CFixture.mp4\u201D"));
    EXPECT_EQ(last.stages[4].detail, ShareEngine::place(exports));
    EXPECT_EQ(last.fraction, 1.0);
    EXPECT_TRUE(last.footline.startsWith(QStringLiteral("Saved \u00B7 "))) << last.footline.toStdString();
    EXPECT_TRUE(last.footline.contains(" (estimated ")) << last.footline.toStdString();

    // Reading the kivo shows first, while the render is laid out away from the main thread;
    // the frames row was under way before the file was being written, and 1.0 came only
    // with the file in place.
    ASSERT_GE(watch.seen.size(), 3u);
    const auto first
        = std::find_if(watch.seen.begin(), watch.seen.end(), [](const ShareProgress& p) { return !p.stages.empty(); });
    ASSERT_NE(first, watch.seen.end());
    EXPECT_EQ(ids(*first), (std::vector { ID::read }));
    EXPECT_EQ(states(*first), (std::vector { State::now }));
    const auto laidOut = std::find_if(
        watch.seen.begin(), watch.seen.end(), [](const ShareProgress& p) { return p.stages.size() == 5; });
    ASSERT_NE(laidOut, watch.seen.end());
    EXPECT_EQ(states(*laidOut), (std::vector { State::done, State::done, State::now, State::waiting, State::waiting }));
    double previous = 0;
    for (size_t i = 0; i < watch.seen.size(); ++i) {
        const double f = watch.seen[i].fraction;
        EXPECT_GE(f, previous) << i;
        previous = f;
        if (f >= 1.0) {
            EXPECT_TRUE(watch.fileThere[i]) << i;
        } else {
            EXPECT_LE(f, 0.99) << i;
        }
    }

    // Remembered and recorded; raw originals are kept here, so nothing else changed.
    EXPECT_EQ(platform::Defaults::standard().stringValue("share.destination"), exports);
    ASSERT_EQ(calls.shared.size(), 1);
    EXPECT_EQ(calls.shared[0].format, QStringLiteral("1280\u00D7720 \u00B7 mp4"));
    EXPECT_EQ(calls.shared[0].kivoName, "Fixture");
    EXPECT_TRUE(calls.clipboard.isEmpty());
    EXPECT_TRUE(calls.removed.isEmpty());
    EXPECT_EQ(contents(kivo.folder + "/Fixture.staged.mov"), "staged before");
    suite::MomentQuery query;
    query.includeSensitive = true;
    const QList<suite::Moment> moments = suite::SuiteGraphReader(graph).moments(query, false).all();
    ASSERT_EQ(moments.size(), 1);
    EXPECT_EQ(moments[0].kind, suite::Moment::Kind::exported);
    EXPECT_EQ(moments[0].title, "Fixture.mp4");

    // The same again gets the next free name.
    const ShareOutcome again
        = await(engine.share(shared, ShareKind::video, ShareQuality::p720, ShareDestination::save(exports)));
    EXPECT_EQ(again.url(), exports + "/Fixture 2.mp4");
}

TEST(ShareEngine, AGifOnTheClipboardIsOfferedToOtherPrograms)
{
    KIVO_REQUIRE_DISPLAY();
    const Kivo kivo = fixture();
    Calls calls;
    calls.copies = kivo::test::freshFolder("cache") + "/Kivo Copies";
    put(kivo::test::freshFolder("x") + "/unused", "");
    const std::optional<QString> rememberedBefore = platform::Defaults::standard().stringValue("share.destination");
    ShareEngine engine(environment(calls));

    const ShareOutcome outcome = await(engine.share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, ShareKind::gif,
        ShareQuality::p720, ShareDestination::copy()));

    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
    EXPECT_EQ(outcome.url(), calls.copies + "/Fixture.gif");
    EXPECT_EQ(contents(outcome.url()).left(6), "GIF89a");
    QImageReader gif(outcome.url());
    EXPECT_EQ(gif.size(), QSize(768, 432));
    EXPECT_EQ(gif.imageCount(), 24) << "12 frames a second";
    EXPECT_EQ(calls.clipboard, QStringList { outcome.url() });
    EXPECT_EQ(calls.shared[0].format, QStringLiteral("768\u00D7432 \u00B7 gif"));
    EXPECT_EQ(engine.progress().stages.back().detail, "for the clipboard");
    EXPECT_TRUE(engine.progress().footline.startsWith(QStringLiteral("Copied \u00B7 ")));
    EXPECT_TRUE(engine.progress().footline.endsWith(". Paste it into a chat or an email."));
    EXPECT_EQ(platform::Defaults::standard().stringValue("share.destination"), rememberedBefore);

    // Another program reads the file off the clipboard.
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "text/uri-list", "-o" });
    ASSERT_TRUE(xclip.waitForStarted(5000));
    kivo::test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    EXPECT_EQ(xclip.readAllStandardOutput().trimmed(), QUrl::fromLocalFile(outcome.url()).toEncoded());
}

TEST(ShareEngine, ACopyOfTheRecordingIsTheMovieAsRecorded)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    calls.keepOriginal = false;
    ShareEngine engine(environment(calls));

    const ShareOutcome outcome = await(engine.share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} },
        ShareKind::original, ShareQuality::p4K, ShareDestination::save(exports)));

    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
    EXPECT_EQ(outcome.url(), exports + "/Fixture.mov");
    EXPECT_EQ(contents(outcome.url()), contents(kivo.movie));
    EXPECT_EQ(outcome.estimate(), QFileInfo(kivo.movie).size());
    EXPECT_FALSE(outcome.originalRemoved()) << "a copy never removes the original";
    EXPECT_TRUE(calls.removed.isEmpty());
    EXPECT_EQ(ids(engine.progress()), (std::vector { ID::copyOriginal, ID::write }));
    EXPECT_EQ(states(engine.progress()), (std::vector { State::done, State::done }));
    EXPECT_EQ(calls.shared[0].format, QStringLiteral("original \u00B7 mov"));
    EXPECT_EQ(entries(exports), QStringList { "Fixture.mov" });
}

TEST(ShareEngine, AStopBeforeOrDuringTheRenderOrDuringACopyLeavesNothingBehind)
{
    for (const auto& [kind, during] : { std::pair { ShareKind::video, false }, std::pair { ShareKind::video, true },
             std::pair { ShareKind::original, false } }) {
        SCOPED_TRACE(rawValue(kind).toStdString() + (during ? " during" : " before"));
        const Kivo kivo = fixture();
        const QString exports = kivo::test::freshFolder("exports");
        Calls calls;
        ShareEngine engine(environment(calls));
        auto future = engine.share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, kind, ShareQuality::p720,
            ShareDestination::save(exports));
        if (during) {
            ASSERT_TRUE(kivo::test::waitUntil([&] { return engine.progress().framesDone > 0; }, 60000));
        }
        engine.stopFlag()->stop();
        const ShareOutcome outcome = await(future);

        EXPECT_EQ(outcome.kind(), ShareOutcome::Kind::stopped);
        EXPECT_EQ(engine.progress().fraction, 0);
        EXPECT_EQ(engine.progress().footline, "Stopped. Nothing was saved.");
        // The row under way, the frames or the copy (which ran to its end), is waiting again.
        EXPECT_EQ(states(engine.progress())[kind == ShareKind::original ? 0 : 2], State::waiting);
        EXPECT_EQ(entries(exports), QStringList {});
        EXPECT_TRUE(calls.shared.isEmpty());
        EXPECT_FALSE(ShareEngine::sharing().contains("Fixture"));
    }
}

TEST(ShareEngine, AFileThatAppearsUnderTheNameDuringTheRenderIsNeverReplaced)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    ShareEngine engine(environment(calls));
    auto future = engine.share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, ShareKind::gif, ShareQuality::p720,
        ShareDestination::save(exports));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return engine.progress().framesDone > 0; }, 60000));
    put(exports + "/Fixture.gif", "the person's own file");

    const ShareOutcome outcome = await(future);
    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::failed);
    EXPECT_TRUE(outcome.sentence().startsWith("The finished file could not be named Fixture.gif ("))
        << outcome.sentence().toStdString();
    EXPECT_TRUE(outcome.sentence().endsWith("). Nothing was saved; share again."));
    EXPECT_EQ(contents(exports + "/Fixture.gif"), "the person's own file");
    EXPECT_EQ(entries(exports), QStringList { "Fixture.gif" });
    EXPECT_EQ(engine.progress().footline, outcome.sentence());
    EXPECT_EQ(states(engine.progress())[4], State::failed);
}

TEST(ShareEngine, TheLastVideoShareBecomesTheStagedMovieWhenRawOriginalsAreNotKept)
{
    const Kivo kivo = fixture("Demo");
    put(kivo.folder + "/Demo.staged.mov", "staged before");
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    calls.keepOriginal = false;
    ShareEngine engine(environment(calls));

    const ShareOutcome outcome = await(engine.share(ShareKivo { "Demo", kivo.movie, KivoEdits {} }, ShareKind::video,
        ShareQuality::p720, ShareDestination::save(exports)));
    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
    EXPECT_TRUE(outcome.originalRemoved());
    EXPECT_EQ(calls.removed, QStringList { kivo.movie });
    EXPECT_EQ(contents(kivo.folder + "/Demo.staged.mov"), contents(outcome.url()));
    for (const QString& name : entries(kivo.folder))
        EXPECT_FALSE(name.contains("partial")) << name.toStdString();

    // A GIF, or a kivo already finished, never takes the raw original away.
    calls.removed.clear();
    for (const auto& [kind, edits] : { std::pair { ShareKind::gif, std::optional(KivoEdits {}) },
             std::pair { ShareKind::video, std::optional<KivoEdits>() } }) {
        const ShareOutcome other = await(engine.share(
            ShareKivo { "Demo", kivo.movie, edits }, kind, ShareQuality::p720, ShareDestination::save(exports)));
        EXPECT_EQ(other.kind(), ShareOutcome::Kind::finished) << other.sentence().toStdString();
        EXPECT_FALSE(other.originalRemoved());
    }
    EXPECT_TRUE(calls.removed.isEmpty());
}

TEST(ShareEngine, ASharedMovieThatCannotBeKeptBesideTheRawOneKeepsTheOriginal)
{
    const Kivo kivo = fixture("Demo");
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    calls.keepOriginal = false;
    ShareEngine engine(environment(calls));
    platform::files::FailWrites full(kivo.folder + "/Demo.staged.mov", ENOSPC);

    const ShareOutcome outcome = await(engine.share(ShareKivo { "Demo", kivo.movie, KivoEdits {} }, ShareKind::video,
        ShareQuality::p720, ShareDestination::save(exports)));
    ASSERT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
    EXPECT_FALSE(outcome.originalRemoved());
    ASSERT_TRUE(outcome.note());
    EXPECT_TRUE(outcome.note()->startsWith(
        "Your original recording was kept, because this share could not be kept beside it ("));
    EXPECT_TRUE(outcome.note()->endsWith("). Nothing is lost."));
    EXPECT_TRUE(calls.removed.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(kivo.movie));
}

TEST(ShareEngine, SharesThatCannotStartSayWhyAndLeaveNothing)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    ShareEngine engine(environment(calls));
    const auto share = [&](const ShareKivo& what, const QString& folder) {
        return await(engine.share(what, ShareKind::video, ShareQuality::p720, ShareDestination::save(folder)));
    };

    // The movie is gone.
    const ShareOutcome missing = share(ShareKivo { "Gone", kivo.folder + "/Gone.mov", KivoEdits {} }, exports);
    EXPECT_EQ(missing.sentence(),
        "Gone.mov is no longer in the kivo's folder, so there is nothing to share. If it was moved in a file manager, "
        "put it back, then share again.");

    // A voiceover's sound file is gone.
    KivoEdits edits;
    const Voiceover voice = voiceover(kivo.movie, 65, "caf");
    edits.voiceovers << voice;
    const ShareOutcome voiceless = share(ShareKivo { "Fixture", kivo.movie, edits }, exports);
    EXPECT_EQ(voiceless.sentence(),
        ShareRender::Failure::unreadable("The voiceover at 1:05 is missing its sound file (" + voice.file
            + "). Put the file back in the kivo's folder, or delete that voiceover in the editor")
            .errorDescription());

    // The folder cannot be made.
    const QString blocked = kivo::test::freshFolder("blocked");
    {
        platform::files::FailWrites refuse(blocked, EACCES);
        const ShareOutcome folderless = share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, blocked + "/Exports");
        EXPECT_TRUE(folderless.sentence().startsWith("Kivo could not use " + blocked + "/Exports ("))
            << folderless.sentence().toStdString();
        EXPECT_TRUE(folderless.sentence().endsWith(
            "). Pick another folder with Saves to, then share again. Nothing was saved."));
    }
    // No copies folder that is ours alone.
    const ShareOutcome copyless = await(engine.share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, ShareKind::gif,
        ShareQuality::p720, ShareDestination::copy()));
    EXPECT_EQ(copyless.sentence(),
        "Kivo could not use a folder of its own for the copies (none could be made that only this user can open). "
        "Pick another folder with Saves to, then share again. Nothing was saved.");

    EXPECT_EQ(entries(exports), QStringList {});
    EXPECT_EQ(engine.outcome()->kind(), ShareOutcome::Kind::failed);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(calls.shared.isEmpty());
}

TEST(ShareEngine, OneShareAtATimePerEngineAndPerKivoName)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    ShareEngine engine(environment(calls));
    ShareEngine other(environment(calls));
    const ShareKivo shared { "Fixture", kivo.movie, KivoEdits {} };

    auto running = engine.share(shared, ShareKind::gif, ShareQuality::p720, ShareDestination::save(exports));
    const ShareProgress before = engine.progress();

    const auto second = engine.share(shared, ShareKind::gif, ShareQuality::p720, ShareDestination::save(exports));
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), ShareOutcome::failed(ShareEngine::alreadySharing));
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.outcome());
    EXPECT_EQ(engine.progress(), before);

    const auto elsewhere = other.share(shared, ShareKind::video, ShareQuality::p720, ShareDestination::save(exports));
    ASSERT_TRUE(elsewhere.isFinished());
    EXPECT_EQ(elsewhere.result(), ShareOutcome::failed(ShareEngine::alreadySharing));
    EXPECT_FALSE(other.isRunning());
    EXPECT_EQ(other.outcome(), ShareOutcome::failed(ShareEngine::alreadySharing));
    EXPECT_EQ(other.progress().footline, ShareEngine::alreadySharing);

    EXPECT_EQ(await(running).kind(), ShareOutcome::Kind::finished);
    EXPECT_EQ(await(other.share(shared, ShareKind::gif, ShareQuality::p720, ShareDestination::save(exports))).kind(),
        ShareOutcome::Kind::finished);
}

TEST(ShareEngine, TheAppsHooksRemoveTheRawOriginalAndRecordTheExport)
{
    const QString library = RecordingController::kivosFolder();
    ASSERT_TRUE(QDir().mkpath(library));
    for (const char* file : { "Demo.mov", "Demo.cursor.json", "Demo.edits.json", "Demo.staged.mov", "Other.mov" })
        put(library + "/" + file, "x");
    const ShareEngine::Environment app = ShareEngine::Environment::app();

    app.removeOriginal(library + "/Demo.mov");
    for (const char* gone : { "Demo.mov", "Demo.cursor.json", "Demo.edits.json" })
        EXPECT_FALSE(QFileInfo::exists(library + "/" + gone)) << gone;
    for (const char* kept : { "Demo.staged.mov", "Other.mov" })
        EXPECT_TRUE(QFileInfo::exists(library + "/" + kept)) << kept;

    EXPECT_EQ(app.copiesFolder(), qEnvironmentVariable("XDG_CACHE_HOME") + "/Kivo Copies");
    app.didShare(library + "/Exports/Demo.mp4", QStringLiteral("1280\u00D7720 \u00B7 mp4"), "Demo");
    suite::MomentQuery query;
    query.includeSensitive = true;
    const QList<suite::Moment> moments
        = suite::SuiteGraphReader(KivoGraph::shared().rootURL()).moments(query, false).all();
    ASSERT_EQ(moments.size(), 1);
    EXPECT_EQ(moments[0].title, "Demo.mp4");
    EXPECT_EQ(moments[0].source, "Demo");
}

TEST(ShareEngine, AVoiceoverIsTheSoundOfAKivoRecordedWithout)
{
    const Kivo kivo = fixture("Quiet", false);
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    ShareEngine engine(environment(calls));
    const auto soundTracks = [&](const KivoEdits& edits) {
        const ShareOutcome outcome = await(engine.share(ShareKivo { "Quiet", kivo.movie, edits }, ShareKind::video,
            ShareQuality::p720, ShareDestination::save(exports)));
        EXPECT_EQ(outcome.kind(), ShareOutcome::Kind::finished) << outcome.sentence().toStdString();
        const auto movie = platform::media::probeMovie(outcome.url());
        return movie ? movie->audioTrackCount() : -1;
    };
    EXPECT_EQ(soundTracks(KivoEdits {}), 0);

    KivoEdits edits;
    const Voiceover voice = voiceover(kivo.movie, 0.5, "wav");
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1", "-c:a",
                      "pcm_s16le", kivo.folder + "/" + voice.file }),
        0);
    edits.voiceovers << voice;
    EXPECT_EQ(soundTracks(edits), 1);

    // A name the naming rule never gives is not opened, even when a file is there.
    edits.voiceovers[0].file = "Quiet.mov";
    const ShareOutcome refused = await(engine.share(ShareKivo { "Quiet", kivo.movie, edits }, ShareKind::video,
        ShareQuality::p720, ShareDestination::save(exports)));
    EXPECT_TRUE(refused.sentence().contains("is missing its sound file (Quiet.mov)"))
        << refused.sentence().toStdString();
}

TEST(ShareEngine, AnEngineDiscardedWhileItRendersEndsItsShareAsStopped)
{
    const Kivo kivo = fixture();
    const QString exports = kivo::test::freshFolder("exports");
    Calls calls;
    auto engine = std::make_unique<ShareEngine>(environment(calls));
    auto future = engine->share(ShareKivo { "Fixture", kivo.movie, KivoEdits {} }, ShareKind::video, ShareQuality::p720,
        ShareDestination::save(exports));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return engine->progress().framesDone > 0; }, 60000));
    engine.reset();

    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), ShareOutcome::stopped());
    EXPECT_FALSE(ShareEngine::sharing().contains("Fixture"));
    // The render notices the stop on its own thread, ends, and leaves no file.
    EXPECT_TRUE(kivo::test::waitUntil([] { return !renderThreadRunning(); }, kEventCeiling));
    EXPECT_EQ(entries(exports), QStringList {});
    EXPECT_TRUE(calls.shared.isEmpty());
}
