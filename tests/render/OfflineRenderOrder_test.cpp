// The offline render reads, draws and writes at once: frames finish drawing in any
// order, yet the movie holds every one of them, in order, to the last; and a writer that
// fails part way is reported as a failure, leaving no partial file.

#include "render/StagingEngine.h"

#include "platform/media/MovieReader.h"
#include "support/FixtureKivo.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>

using kivo::test::FixtureKivo;

namespace
{

constexpr int kFramesPerSecond = 30;

// Passes the recorded picture through; every fourth frame takes long to draw, so that
// the frames after it are drawn first on the other threads.
StagingEngine::MakeCompositor unevenCompositor()
{
    return [](QSize canvas, const EditPlan& plan, const KeystrokeTrack&, const CaptionTrack&) {
        StagingEngine::StagingCompositor compositor;
        compositor.canvas = canvas;
        compositor.plan = plan;
        compositor.makeDraw = [] {
            return [](const QImage& source, const OfflineRender::FrameContext& frame) {
                if (std::lround(frame.rawTime * kFramesPerSecond) % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                return source;
            };
        };
        return compositor;
    };
}

std::vector<int> frameNumbers(const QString& path)
{
    std::vector<int> numbers;
    auto reader = platform::media::MovieReader::open(path);
    EXPECT_TRUE(reader);
    if (!reader)
        return numbers;
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        numbers.push_back(FixtureKivo::frameNumber((*frame)->image));
    }
    return numbers;
}

TEST(OfflineRenderOrder, FramesDrawnOutOfOrderAreWrittenInOrderToTheLast)
{
    FixtureKivo fixture;
    fixture.framesPerSecond = kFramesPerSecond;
    fixture.seconds = 4;
    auto kivo = fixture.make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    const int recorded = int(frameNumbers(kivo->movieURL).size());
    ASSERT_EQ(recorded, 4 * kFramesPerSecond);

    // Several times: the threads' timing differs from run to run.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        auto result = StagingEngine::stage(*kivo, EditPlan(), {}, unevenCompositor());
        ASSERT_TRUE(result) << StagingEngine::describe(result.error()).toStdString();
        const std::vector<int> numbers = frameNumbers(result->stagedURL);
        std::vector<int> expected(static_cast<size_t>(recorded), 0);
        for (int i = 0; i < recorded; ++i)
            expected[size_t(i)] = i;
        EXPECT_EQ(numbers, expected);
        EXPECT_NEAR(result->outputDuration, double(recorded - 1) / kFramesPerSecond + 1.0 / 60, 1e-6);
    }
}

TEST(OfflineRenderOrder, AWriterThatFailsPartWayIsReportedAndLeavesNothing)
{
    FixtureKivo fixture;
    fixture.seconds = 6;
    const QString made = kivo::test::freshFolder();
    auto original = fixture.make(made);
    ASSERT_TRUE(original) << original.error().toStdString();
    // Room for the recording and a few staged frames, not for its staging.
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(made).entryInfoList(QDir::Files))
        bytes += file.size();
    const kivo::test::SmallDisk disk("full", bytes + (48 << 10));
    ASSERT_TRUE(disk.mounted()) << disk.reason().toStdString();
    for (const QFileInfo& file : QDir(made).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(file.filePath(), QDir(disk.path()).filePath(file.fileName())));
    RawKivo kivo = *original;
    kivo.movieURL = QDir(disk.path()).filePath(QFileInfo(kivo.movieURL).fileName());
    const QStringList before = QDir(disk.path()).entryList(QDir::Files);

    auto result = StagingEngine::stage(kivo, EditPlan(), {}, unevenCompositor());
    ASSERT_FALSE(result);
    EXPECT_TRUE(StagingEngine::describe(result.error()).startsWith("The staged kivo could not be written: "))
        << StagingEngine::describe(result.error()).toStdString();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), before);
}

} // namespace
