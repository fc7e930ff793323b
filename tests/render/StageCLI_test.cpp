#include "render/StageCLI.h"

#include "edit/KivoEdits.h"
#include "support/TestSupport.h"

#include <QDir>

using kivo::test::contents;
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
}
