#include "captions/CaptionModelDownloader.h"
#include "platform/log/Log.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using kivo::test::kEventCeiling;
using kivo::test::LocalHttpServer;
using Fault = LocalHttpServer::Fault;
using File = CaptionModelManifest::File;
using Phase = CaptionModelDownloader::Phase;
using Kind = Phase::Kind;
using platform::tasks::Cancellation;

namespace
{

// Writes a fixture file, making its folders first.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    kivo::test::put(path, bytes);
}

QByteArray bytesOf(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * seed + 11) & 0xff));
    return bytes;
}

QString hex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// A stand-in model of three files served from 127.0.0.1: a nested one checked by
// SHA-256, one by git blob id, and an empty one.
struct Fixture {
    LocalHttpServer server;
    QString root = kivo::test::freshFolder(QStringLiteral("CaptionModels"));
    QByteArray weights = bytesOf(200000, 31);
    QByteArray config = bytesOf(3000, 7);
    std::vector<File> files {
        { File::Source::ggmlModels, "m/weights.bin", "a/weights.bin", weights.size(),
            File::Check::sha256(hex(weights, QCryptographicHash::Sha256)) },
        { File::Source::tokenizer, "config.json", "config.json", config.size(),
            File::Check::gitBlobSHA1(hex("blob " + QByteArray::number(config.size()) + QByteArray(1, '\0') + config,
                QCryptographicHash::Sha1)) },
        { File::Source::ggmlModels, "m/empty.bin", "empty.bin", 0,
            File::Check::sha256(hex({}, QCryptographicHash::Sha256)) },
    };
    CaptionModelStore store { root, files };

    std::mutex mutex;
    std::vector<double> pauses;
    QStringList preparedFolders;
    std::optional<CaptionFailure::Passed> prepareFailure;
    std::function<std::optional<qint64>(const QString&)> free = [](const QString&) { return std::nullopt; };
    std::vector<Kind> phases;
    std::vector<std::optional<QString>> notes;
    platform::log::Capture log;
    std::unique_ptr<CaptionModelDownloader> downloader;

    explicit Fixture(double transferTimeout = 5)
    {
        server.serve("/ggml/m/weights.bin", weights);
        server.serve("/tok/config.json", config);
        server.serve("/ggml/m/empty.bin", {});
        downloader = std::make_unique<CaptionModelDownloader>(
            store, std::make_shared<URLSessionCaptionTransport>(transferTimeout),
            [this](const QString& folder) -> std::expected<void, CaptionFailure::Passed> {
                std::lock_guard lock(mutex);
                preparedFolders << folder;
                if (prepareFailure)
                    return std::unexpected(*prepareFailure);
                return {};
            },
            CaptionModelManifest::Bases { server.base("ggml/"), server.base("tok/") },
            [this](const QString& path) { return free(path); },
            [this](double seconds, const Cancellation& task) {
                std::lock_guard lock(mutex);
                pauses.push_back(seconds);
                return !task.isCancelled();
            });
        QObject::connect(downloader.get(), &CaptionModelDownloader::phaseChanged, [this] {
            if (phases.empty() || phases.back() != downloader->phase().kind)
                phases.push_back(downloader->phase().kind);
        });
        QObject::connect(downloader.get(), &CaptionModelDownloader::retryNoteChanged,
            [this] { notes.push_back(downloader->retryNote()); });
    }

    QString folder() const { return store.modelFolder(); }
    // Starts and waits until the run has ended in `ready` or `failed`.
    Phase run()
    {
        EXPECT_TRUE(downloader->start());
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                const Kind kind = downloader->phase().kind;
                return kind == Kind::ready || kind == Kind::failed;
            },
            kEventCeiling));
        return downloader->phase();
    }
    std::vector<double> pausesTaken()
    {
        std::lock_guard lock(mutex);
        return pauses;
    }
    QStringList linesWith(const QString& part) const { return log.lines().filter(part); }
    std::vector<QByteArray> ranges(const QByteArray& path) const
    {
        std::vector<QByteArray> out;
        for (const auto& request : server.requests())
            if (request.path == path)
                out.push_back(request.range);
        return out;
    }
    void expectInstalled()
    {
        EXPECT_EQ(kivo::test::contents(folder() + "/a/weights.bin"), weights);
        EXPECT_EQ(kivo::test::contents(folder() + "/config.json"), config);
        EXPECT_TRUE(QFileInfo::exists(folder() + "/empty.bin"));
        EXPECT_TRUE(store.isInstalled());
    }
};

} // namespace

TEST(CaptionModelDownloader, DownloadsVerifiesPreparesAndPublishesThePhasesInOrder)
{
    Fixture f;
    f.downloader->refresh();
    EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded());
    const Phase end = f.run();
    ASSERT_EQ(end, Phase::ready()) << f.log.lines().join('\n').toStdString();
    f.expectInstalled();
    EXPECT_EQ(f.preparedFolders, QStringList { f.folder() });
    EXPECT_EQ(f.linesWith(QStringLiteral("model ready at ")),
        QStringList { QStringLiteral("Kivo captions: model ready at ") + f.folder() });
    // Each file is fetched, then checked; the next file's bytes turn checking back into downloading.
    const std::vector<Kind> expected { Kind::downloading, Kind::checking, Kind::downloading, Kind::checking,
        Kind::downloading, Kind::checking, Kind::preparing, Kind::ready };
    EXPECT_EQ(f.phases, expected);
    EXPECT_FALSE(QFileInfo::exists(f.folder() + "/a/weights.bin.part"));

    EXPECT_FALSE(f.downloader->start()) << "ready refuses a start";
    f.downloader->refresh();
    EXPECT_EQ(f.downloader->phase(), Phase::ready());

    // Deleting frees everything under the root and says how much.
    const qint64 used = f.store.bytesUsed();
    EXPECT_EQ(f.downloader->deleteModel(), used);
    EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(f.root));
    EXPECT_EQ(f.linesWith(QStringLiteral("model deleted")),
        QStringList { QStringLiteral("Kivo captions: model deleted (%1 bytes freed)").arg(used) });
}

TEST(CaptionModelDownloader, ResumesFromThePartialFilesLength)
{
    Fixture f;
    // A partial file left by an earlier session, and a dropped connection in this one.
    put(f.folder() + "/a/weights.bin.part", f.weights.left(1000));
    f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::drop, 0, 50000 });
    f.downloader->refresh();
    EXPECT_EQ(f.downloader->phase(), Phase::paused(1000));
    ASSERT_EQ(f.run(), Phase::ready()) << f.log.lines().join('\n').toStdString();
    f.expectInstalled();
    // Qt's HTTP layer may ask again for the same range by itself when a connection
    // closes early (seen once on a busy machine); Kivo's own retries are the pauses and
    // the log lines counted below.
    auto ranges = f.ranges("/ggml/m/weights.bin");
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=1000-");
    EXPECT_EQ(ranges[1], "bytes=51000-") << "the retry resumes where the dropped body stopped";
    EXPECT_EQ(f.pausesTaken(), std::vector<double> { 2 });
    EXPECT_EQ(f.linesWith(QStringLiteral("interrupted, retrying")).size(), 1);
    const std::vector<std::optional<QString>> notes { QStringLiteral("Connection dropped, trying again in 2 s"),
        std::nullopt };
    EXPECT_EQ(f.notes, notes);
}

TEST(CaptionModelDownloader, RetriesAndFailuresEndAsThePauses)
{
    const Fault busy { Fault::Kind::status, 503 };
    const Fault wrong { Fault::Kind::wrongBytes };
    const struct {
        const char* name;
        std::vector<Fault> weights;
        std::vector<Fault> config;
        std::optional<CaptionModelFailure> failure; // none: ends ready
        std::vector<double> pauses;
        int requestsForWeights;
    } cases[] = {
        { "503 three times, then the file comes; the next file counts afresh", { busy, busy, busy },
            { busy, busy, busy }, {}, { 2, 5, 10, 2, 5, 10 }, 4 },
        { "a fourth 503 ends the run", { busy, busy, busy, busy }, {}, CaptionModelFailure::server(503), { 2, 5, 10 },
            4 },
        { "404 ends at once", { Fault { Fault::Kind::status, 404 } }, {}, CaptionModelFailure::server(404), {}, 1 },
        { "a first 416 starts the file over", { Fault { Fault::Kind::status, 416 } }, {}, {}, {}, 2 },
        { "a 416 after a retry ends the run", { busy, Fault { Fault::Kind::status, 416 } }, {},
            CaptionModelFailure::server(416), { 2 }, 2 },
        { "wrong bytes once are fetched again", { wrong }, {}, {}, {}, 2 },
        { "wrong bytes twice are damaged", { wrong, wrong }, {}, CaptionModelFailure::damaged("a/weights.bin"), {}, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const Fault& fault : c.weights)
            f.server.queue("/ggml/m/weights.bin", fault);
        for (const Fault& fault : c.config)
            f.server.queue("/tok/config.json", fault);
        const Phase end = f.run();
        if (c.failure) {
            EXPECT_EQ(end, Phase::failed(*c.failure, f.store.bytesOnDisk()));
            EXPECT_EQ(f.linesWith(QStringLiteral("Kivo captions: model ")).filter(c.failure->logLine()).size(), 1);
            EXPECT_FALSE(f.downloader->isRunning());
        } else {
            EXPECT_EQ(end, Phase::ready()) << f.log.lines().join('\n').toStdString();
            f.expectInstalled();
        }
        EXPECT_EQ(f.pausesTaken(), c.pauses);
        EXPECT_EQ(f.ranges("/ggml/m/weights.bin").size(), size_t(c.requestsForWeights));
    }

    Fixture f;
    f.server.queue("/ggml/m/weights.bin", wrong);
    ASSERT_EQ(f.run(), Phase::ready());
    EXPECT_EQ(f.linesWith(QStringLiteral("failed its checksum")),
        QStringList { QStringLiteral(
            "Kivo captions: model file failed its checksum, fetching it again (a/weights.bin, miss 1)") });
}

TEST(CaptionModelDownloader, SpaceWritesAndFoldersFailClearly)
{
    {
        Fixture f;
        const qint64 needed = CaptionModelManifest::totalSize(f.files) + 1000000000;
        f.free = [needed](const QString&) { return needed - 1; };
        EXPECT_EQ(f.run(), Phase::failed(CaptionModelFailure::notEnoughSpace(needed, needed - 1), 0));
        EXPECT_TRUE(f.server.requests().empty());
        EXPECT_EQ(f.linesWith("blocked"),
            QStringList { QStringLiteral("Kivo captions: model download blocked (needs %1 bytes free, volume has %2)")
                              .arg(needed)
                              .arg(needed - 1) });
        f.free = [needed](const QString&) { return needed; };
        f.downloader->refresh();
        EXPECT_EQ(f.run(), Phase::ready()) << "exactly enough lets it run";
    }
    {
        // A disk that fills up during the download: free space is asked again.
        Fixture f;
        std::atomic<int> asked = 0;
        f.free = [&asked](const QString&) -> std::optional<qint64> { return ++asked == 1 ? 5000000000 : 10; };
        platform::files::FailWrites full(f.folder() + "/a/weights.bin.part", 28);
        const Phase end = f.run();
        ASSERT_EQ(end.kind, Kind::failed);
        EXPECT_EQ(end.failure->kind, CaptionModelFailure::Kind::notEnoughSpace);
        EXPECT_EQ(end.failure->free, 10);
    }
    {
        Fixture f;
        platform::files::FailWrites refused(f.folder() + "/a/weights.bin.part", 5);
        const Phase end = f.run();
        ASSERT_EQ(end.kind, Kind::failed);
        EXPECT_EQ(end.failure->kind, CaptionModelFailure::Kind::couldNotWrite);
        EXPECT_TRUE(end.failure->text.contains("Input/output error")) << end.failure->text.toStdString();
    }
    {
        // Where no folder can be had for the model, the download fails; nothing stops.
        Fixture f;
        f.downloader = std::make_unique<CaptionModelDownloader>(
            CaptionModelStore { QString(), f.files }, std::make_shared<URLSessionCaptionTransport>(),
            [](const QString&) { return std::expected<void, CaptionFailure::Passed> {}; },
            CaptionModelManifest::Bases { f.server.base("ggml/"), f.server.base("tok/") });
        const Phase end = f.run();
        ASSERT_EQ(end.kind, Kind::failed);
        EXPECT_EQ(end.failure->kind, CaptionModelFailure::Kind::couldNotWrite);
    }
    {
        Fixture f;
        f.prepareFailure = CaptionFailure::Passed { "KivoWhisper", 3, "The model file is not a Whisper model." };
        EXPECT_EQ(f.run(),
            Phase::failed(
                CaptionModelFailure::couldNotPrepare("The model file is not a Whisper model. [KivoWhisper 3]"),
                CaptionModelManifest::totalSize(f.files)));
        EXPECT_FALSE(QFileInfo::exists(f.store.markerPath()));
    }
}

// A server that answers with more than the file holds never fills the disk: a length
// that does not fit is refused before a byte is written, and a body that runs on is
// cut at the file's size.
TEST(CaptionModelDownloader, AServerSendingTooMuchWritesNoMoreThanTheFile)
{
    {
        Fixture f;
        qint64 mostOnDisk = 0;
        QObject::connect(f.downloader.get(), &CaptionModelDownloader::phaseChanged,
            [&] { mostOnDisk = std::max(mostOnDisk, QFileInfo(f.folder() + "/a/weights.bin.part").size()); });
        for (int i = 0; i < 5; ++i)
            f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::oversized, 0, 5 * f.weights.size() });
        const Phase end = f.run();
        EXPECT_EQ(end, Phase::failed(CaptionModelFailure::damaged("a/weights.bin"), f.store.bytesOnDisk()));
        EXPECT_EQ(f.ranges("/ggml/m/weights.bin").size(), 4u) << "three retries";
        EXPECT_EQ(mostOnDisk, 0);
        EXPECT_LE(QFileInfo(f.folder() + "/a/weights.bin.part").size(), f.weights.size());
        EXPECT_TRUE(f.pausesTaken().empty());
    }
    {
        // The file followed by more and more: cut at the file's size, its bytes check out.
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::endless, 0, 100 * f.weights.size() });
        EXPECT_EQ(f.run(), Phase::ready()) << f.log.lines().join('\n').toStdString();
        f.expectInstalled();
        EXPECT_EQ(f.ranges("/ggml/m/weights.bin").size(), 1u);
    }
}

TEST(CaptionModelDownloader, StallsPausesAndDeletesNeverLeaveADownloadWithNothingRunning)
{
    {
        // A stalled server times out like a dropped line: three retries after the
        // pauses, then the run ends offline and can be started again.
        Fixture f(0.2);
        for (int i = 0; i < 4; ++i)
            f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::stall });
        const Phase end = f.run();
        ASSERT_EQ(end.kind, Kind::failed);
        EXPECT_EQ(end.failure->kind, CaptionModelFailure::Kind::offline);
        EXPECT_TRUE(
            end.failure->text.endsWith(QStringLiteral("[QNetworkReply %1]").arg(int(QNetworkReply::TimeoutError))))
            << end.failure->text.toStdString();
        EXPECT_EQ(f.pausesTaken(), (std::vector<double> { 2, 5, 10 }));
        EXPECT_EQ(f.linesWith("interrupted, retrying").size(), 3);
        EXPECT_EQ(f.ranges("/ggml/m/weights.bin").size(), 4u);
        EXPECT_FALSE(f.downloader->isRunning());
        f.server.clearFaults();
        EXPECT_EQ(f.run(), Phase::ready()) << "a later start resumes";
    }
    {
        Fixture f;
        f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::stall });
        ASSERT_TRUE(f.downloader->start());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !f.server.requests().empty(); }));
        f.downloader->cancel();
        EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded());
        EXPECT_FALSE(f.downloader->isRunning());
        EXPECT_EQ(f.linesWith("paused by the person"),
            QStringList { QStringLiteral("Kivo captions: model download paused by the person (0 of %1 bytes kept)")
                              .arg(CaptionModelManifest::totalSize(f.files)) });
        kivo::test::waitUntil([] { return false; }, 300);
        EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded()) << "the old run ends quietly";
        EXPECT_TRUE(f.linesWith("stopped").isEmpty());
    }
    {
        Fixture f;
        f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::drop, 0, 150000 });
        f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::stall });
        f.server.queue("/ggml/m/weights.bin", Fault { Fault::Kind::stall });
        ASSERT_TRUE(f.downloader->start());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return f.ranges("/ggml/m/weights.bin").size() >= 2; }))
            << f.log.lines().join('\n').toStdString();
        EXPECT_EQ(f.downloader->phase().kind, Kind::downloading);
        ASSERT_TRUE(f.downloader->deleteModel());
        EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded());
        kivo::test::waitUntil([] { return false; }, 300);
        EXPECT_EQ(f.downloader->phase(), Phase::notDownloaded()) << "a late report of the old run changes nothing";
        f.server.clearFaults();
        EXPECT_EQ(f.run(), Phase::ready());
    }
}

TEST(CaptionModelDownloader, RateMeterSmoothsSamplesHalfASecondApart)
{
    RateMeter meter;
    const struct {
        qint64 bytes;
        double at;
        std::optional<double> rate;
    } steps[]
        = { { 1000, 0, {} }, { 9000, 0.3, {} }, { 11000, 1.0, 10000 }, { 16000, 2.0, 8500 }, { 100, 3.0, 8500 * 0.7 } };
    for (const auto& step : steps) {
        const auto rate = meter.sample(step.bytes, step.at);
        ASSERT_EQ(rate.has_value(), step.rate.has_value()) << step.at;
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *step.rate) << step.at;
        }
    }
}
