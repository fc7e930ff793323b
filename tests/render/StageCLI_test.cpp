#include "render/StageCLI.h"

#include "edit/KivoEdits.h"
#include "support/FixtureKivo.h"
#include "support/MovieBoxes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using kivo::test::contents;
using kivo::test::kEventCeiling;
using kivo::test::put;

TEST(StageCLI, FindsTheRequestedRender)
{
    const QString here = QDir::currentPath();
    const struct {
        QStringList args;
        std::optional<StageCLI::RenderRequest> request;
    } cases[] = {
        { { "kivo", "--stage", "/k/a.mov" }, StageCLI::RenderRequest { "/k/a.mov", false } },
        { { "kivo", "--reframe", "/k/b.mov", "--stage", "/k/a.mov" }, StageCLI::RenderRequest { "/k/a.mov", false } },
        { { "kivo", "--stage", "/k/a.mov", "--reframe", "/k/b.mov" }, StageCLI::RenderRequest { "/k/a.mov", false } },
        { { "kivo", "--reframe", "/k/b.mov", "--stage" }, StageCLI::RenderRequest { "/k/b.mov", true } },
        { { "kivo", "--reframe" }, std::nullopt },
        { { "kivo", "--stage", "--reframe" }, StageCLI::RenderRequest { here + "/--reframe", false } },
        { { "kivo", "rec.mov", "--Stage", "x" }, std::nullopt },
        { { "kivo", "--reframe", "rec.mov" }, StageCLI::RenderRequest { here + "/rec.mov", true } },
        { { "kivo" }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StageCLI::requestedRender(c.args), c.request) << c.args.join(' ').toStdString();
}

TEST(StageCLI, ProgressAndSummaryLines)
{
    EXPECT_EQ(StageCLI::progressLine(true, 0.42), "reframing 42%");
    EXPECT_EQ(StageCLI::progressLine(false, 0.999), "staging 99%");
    EXPECT_EQ(StageCLI::progressLine(false, 1.0), "staging 100%");
    EXPECT_EQ(StageCLI::progressLine(false, std::nan("")), "staging 0%");

    EditPlan plan;
    plan.zooms.resize(4);
    plan.skips = { SkipDecision { { 1, 2 }, false, 4 }, SkipDecision { { 3, 4 }, false, 2 },
        SkipDecision { { 5, 6 }, true, 2 } };
    plan.cuts = { CutRange { QUuid::createUuid(), 10, 11, std::nullopt } };
    plan.trimIn = 1.2;
    plan.trimOut = 93;
    // The decimal point stays a point under the harness's German locale.
    EXPECT_EQ(StageCLI::summaryLine(12.34, 95, 71.44, plan),
        "render: 12.3s for 95.0s of kivo · out 71.4s · 4 zooms · 2 skips · 1 cuts · trim 1.2–93.0s");

    EditPlan onlyTrimIn;
    onlyTrimIn.trimIn = 1.5;
    EXPECT_TRUE(StageCLI::summaryLine(1, 60, 58.5, onlyTrimIn).endsWith(" · trim 1.5–60.0s"));
    EXPECT_EQ(StageCLI::summaryLine(0.04, 5, 5.02, EditPlan()),
        "render: 0.0s for 5.0s of kivo · out 5.0s · 0 zooms · 0 skips · 0 cuts");
}

TEST(StageCLI, TheRenderedPlanIsKeptOnlyWhereThereIsNoEditsFile)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = QDir(folder).filePath("Talk.mov");
    const QString edits = KivoEdits::editsURL(movie);
    EditPlan plan;
    plan.trimIn = 2;

    ASSERT_TRUE(StageCLI::keepRenderedPlan(plan, movie));
    const auto read = EditPlan::decode(edits);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->trimIn, 2.0);

    // An edited kivo's file, or one that cannot be read, stays byte for byte.
    for (const QByteArray& existing :
        { QByteArray(R"({"version": 2, "voiceovers": [], "trimIn": 5})"), QByteArray("{ not json") }) {
        put(edits, existing);
        EXPECT_FALSE(StageCLI::keepRenderedPlan(plan, movie));
        EXPECT_EQ(contents(edits), existing);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { "Talk.edits.json" }) << "no temporary file is left";

    // Given the look the kivo is to wear, the file holds the plan and that look, and reads
    // back wearing it rather than the older versions' look a bare plan gets.
    QFile::remove(edits);
    KivoLook look;
    look.shape = KivoLook::Shape::square;
    look.backdrop = KivoLook::Backdrop::ember;
    look.cameraBubble = false;
    ASSERT_TRUE(StageCLI::keepRenderedPlan(plan, movie, look));
    const KivoEdits::ReadResult kept = KivoEdits::read(movie);
    ASSERT_EQ(kept.kind(), KivoEdits::ReadResult::Kind::edits) << kept.sentence().toStdString();
    EXPECT_EQ(kept.edits()->version, 2);
    EXPECT_TRUE(kept.edits()->look == look);
    EXPECT_EQ(kept.edits()->plan.trimIn, 2.0);
}

namespace
{

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The built program, as a person runs it.
ProgramRun kivoProgram(const QStringList& args, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QDir(qEnvironmentVariable("KIVO_BUILD_DIR")).filePath("src/app/kivo"), args);
    EXPECT_TRUE(process.waitForFinished(kEventCeiling));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

TEST(StageCLI, StagesAndReframesFromTheCommandLine)
{
    const QString folder = kivo::test::freshFolder();
    ASSERT_TRUE(kivo::test::FixtureKivo().make(folder));
    const QString movie = QDir(folder).filePath("Fixture.mov");

    for (bool reframe : { false, true }) {
        SCOPED_TRACE(reframe ? "reframe" : "stage");
        const ProgramRun run = kivoProgram({ reframe ? "--reframe" : "--stage", "Fixture.mov" }, folder);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, "");
        QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3);
        const QString output = QDir(folder).filePath(reframe ? "Fixture.reframe.mp4" : "Fixture.staged.mov");
        EXPECT_EQ(lines[lines.size() - 2], (reframe ? "reframed: " : "staged: ") + output);
        EXPECT_TRUE(QRegularExpression(
            R"(^render: \d+\.\ds for 7\.0s of kivo · out \d+\.\ds · \d+ zooms · \d+ skips · \d+ cuts( · trim \d+\.\d–\d+\.\ds)?$)")
                        .match(lines.last())
                        .hasMatch())
            << lines.last().toStdString();
        lines = lines.mid(0, lines.size() - 2);
        for (const QString& line : lines)
            EXPECT_TRUE(
                QRegularExpression(reframe ? R"(^reframing \d+%$)" : R"(^staging \d+%$)").match(line).hasMatch())
                << line.toStdString();
        EXPECT_EQ(lines.last(), reframe ? "reframing 100%" : "staging 100%");
        EXPECT_TRUE(QFileInfo::exists(output));
    }
    // The first render kept its plan as the kivo's edits file, as there was none.
    EXPECT_TRUE(EditPlan::decode(KivoEdits::editsURL(movie)).has_value());
}

TEST(StageCLI, AnEditedKivosEditsFileIsLeftByteForByte)
{
    const QString folder = kivo::test::freshFolder();
    ASSERT_TRUE(kivo::test::FixtureKivo().make(folder));
    const QString edits = QDir(folder).filePath("Fixture.edits.json");
    const QByteArray edited = R"({"captionsFile": "Fixture.captions.json", "cuts": [], "skips": [], "trimIn": 1.5,
 "version": 2, "voiceovers": [], "writtenBy": "Kivo 0.1.0", "zooms": []})";
    put(edits, edited);
    const ProgramRun run = kivoProgram({ "--stage", "Fixture.mov" }, folder);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("· trim 1.5–"));
    EXPECT_EQ(contents(edits), edited);
}

TEST(StageCLI, FailuresEndWithOneLineAndStatusOne)
{
    const QString folder = kivo::test::freshFolder();
    ASSERT_TRUE(kivo::test::FixtureKivo().make(folder));
    ASSERT_EQ(
        kivo::test::runProgram("ffmpeg",
            { "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", QDir(folder).filePath("Sound.mov") }),
        0);
    QFile::copy(QDir(folder).filePath("Fixture.cursor.json"), QDir(folder).filePath("Sound.cursor.json"));
    put(QDir(folder).filePath("Broken.mov"), "not a movie");
    QFile::copy(QDir(folder).filePath("Fixture.cursor.json"), QDir(folder).filePath("Broken.cursor.json"));

    const struct {
        QStringList args;
        QString start;
    } cases[] = {
        { { "--stage", "Missing.mov" }, "staging failed: Could not open " },
        { { "--reframe", "Sound.mov" },
            "reframing failed: The raw kivo could not be read: No video track in the raw file.\n" },
        { { "--stage", "Sound.mov" },
            "staging failed: The raw kivo could not be read: No video track in the raw file.\n" },
        { { "--stage", "Broken.mov" }, "staging failed: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun run = kivoProgram(c.args, folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(c.start)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("staged:") || run.out.contains("reframed:"));
    }
}

// A recording whose writing stopped inside its last fragment (a kill, a full disk, a copy
// cut short) stages what its whole fragments hold, and says once that its end was
// damaged and what was kept; the movie itself is left as it is.
TEST(StageCLI, AMovieCutInsideItsLastFragmentStagesItsWholeFragmentsAndSaysSo)
{
    const QString folder = kivo::test::freshFolder();
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 6;
    ASSERT_TRUE(fixture.make(folder));
    const QString movie = QDir(folder).filePath("Fixture.mov");
    const QByteArray whole = contents(movie);
    std::vector<qint64> mdats;
    for (const auto& [type, end] : kivo::test::movieBoxEnds(whole))
        if (type == "mdat")
            mdats.push_back(end);
    ASSERT_EQ(mdats.size(), 3u) << "three fragments of 2 s";
    // Inside the third fragment's media data.
    const QByteArray cut = whole.left(mdats[2] - (mdats[2] - mdats[1]) / 2);
    put(movie, cut);

    const ProgramRun run = kivoProgram({ "--stage", "Fixture.mov" }, folder);
    ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(run.err, "");
    const QString said = "The end of Fixture.mov was damaged (the recording or a copy of it was cut short), so Kivo "
                         "keeps its first 4.0 s, up to the last part that was written whole. The file was left as "
                         "it is.";
    EXPECT_EQ(run.out.count(said), 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression(R"(render: \d+\.\ds for 4\.0s of kivo)"))) << run.out.toStdString();
    const QString staged = QDir(folder).filePath("Fixture.staged.mov");
    ASSERT_TRUE(QFileInfo::exists(staged));
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", { "-nostdin", "-v", "error", "-i", staged, "-f", "null", "-" });
    ASSERT_TRUE(ffmpeg.waitForFinished(kEventCeiling));
    EXPECT_EQ(ffmpeg.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(ffmpeg.readAll()).trimmed(), "") << "the staged movie decodes cleanly";
    EXPECT_EQ(contents(movie), cut) << "the damaged movie is not rewritten";

    // A whole movie says nothing of the kind.
    put(movie, whole);
    const ProgramRun again = kivoProgram({ "--stage", "Fixture.mov" }, folder);
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_FALSE(again.out.contains("was damaged")) << again.out.toStdString();
}

// An edits file that is there but cannot be read: the render falls back to the automatic
// edit, as the app does, and says so on its output with the app's own sentence, once;
// the file is left byte for byte.
TEST(StageCLI, AnEditsFileThatDoesNotReadIsSaidAndLeftAsItIs)
{
    const QString folder = kivo::test::freshFolder();
    ASSERT_TRUE(kivo::test::FixtureKivo().make(folder));
    const QString movie = QDir(folder).filePath("Fixture.mov");
    const QString edits = KivoEdits::editsURL(movie);
    const QByteArray cut = R"({"version": 2, "voiceovers": [], "trimIn": 1.5, "zo)";
    put(edits, cut);
    const KivoEdits::ReadResult read = KivoEdits::read(movie);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::unreadable);

    const ProgramRun run = kivoProgram({ "--stage", "Fixture.mov" }, folder);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.count(read.sentence()), 1) << run.out.toStdString();
    EXPECT_TRUE(read.sentence().startsWith("Fixture.edits.json could not be read at all, so this kivo falls back to "
                                           "its automatic edit."))
        << read.sentence().toStdString();
    EXPECT_FALSE(run.out.contains("· trim 1.5–")) << "the automatic edit was staged";
    EXPECT_EQ(contents(edits), cut);
}
