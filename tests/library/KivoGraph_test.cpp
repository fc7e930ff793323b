#include "library/KivoGraph.h"

#include "library/folders/StorageRoot.h"
#include "platform/log/Log.h"
#include "suite/graph/SuiteGraphReader.h"
#include "support/TestSupport.h"

#include <QDir>

using suite::Moment;

namespace
{

QList<Moment> written(const QString& root)
{
    suite::MomentQuery query;
    query.includeSensitive = true;
    return suite::SuiteGraphReader(root).moments(query, false).all();
}

} // namespace

TEST(KivoGraph, WritesRecordedAndExportedMoments)
{
    const QString root = kivo::test::freshFolder() + "/OstrelSuite/graph";
    KivoGraph graph(root);
    ASSERT_TRUE(graph.isEnabled());
    platform::log::Capture log;
    graph.recordKivo("  Talk \n", 95, CaptureSubject::display());
    graph.recordKivo("   ", 3725, CaptureSubject::area(QRectF(0, 0, 10, 10)));
    graph.recordExport(" clip.mp4 ", "/srv/exports", "MP4", std::nullopt);
    // The account's home, which the person reads as "~".
    graph.recordExport("clip.gif", StorageRoot::realHome().value_or(QDir::homePath()) + "/Videos/Kivo/Exports", "GIF",
        QStringLiteral(" Talk "));
    EXPECT_TRUE(log.lines().isEmpty());

    const QList<Moment> moments = written(root);
    ASSERT_EQ(moments.size(), 4);
    EXPECT_EQ(moments[0].kind, Moment::Kind::recorded);
    EXPECT_EQ(moments[0].title, "Talk");
    EXPECT_EQ(moments[0].source, "Talk");
    EXPECT_EQ(moments[0].detail, "01:35 · Display");
    EXPECT_TRUE(moments[0].entities.isEmpty());
    EXPECT_FALSE(moments[0].sensitive);
    EXPECT_EQ(moments[1].title, "Kivo");
    EXPECT_EQ(moments[1].detail, "62:05 · Area");
    EXPECT_EQ(moments[2].kind, Moment::Kind::exported);
    EXPECT_EQ(moments[2].title, " clip.mp4 ");
    EXPECT_EQ(moments[2].entities, QList<Moment::Entity> { Moment::Entity::document(" clip.mp4 ") });
    EXPECT_EQ(moments[2].detail, "MP4 → /srv/exports");
    EXPECT_FALSE(moments[2].source);
    EXPECT_EQ(moments[3].source, "Talk");
    EXPECT_EQ(moments[3].detail, "GIF → ~/Videos/Kivo/Exports");
}

TEST(KivoGraph, AFailedAppendIsOneLogLineAndNothingMore)
{
    const QString base = kivo::test::freshFolder();
    kivo::test::put(base + "/graph", "a file where the folder belongs");
    KivoGraph graph(base + "/graph");
    platform::log::Capture log;
    graph.recordKivo("Talk", 1, CaptureSubject::display());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
        "[KivoGraph] could not append a recorded moment: Could not open the graph stream at " + base
            + "/graph/kivo.moments.jsonl for appending (POSIX error 20). The kivo is safe; check that "
            + StorageRoot::readablePath(base + "/graph", QDir::homePath()) + " is writable.");
}
