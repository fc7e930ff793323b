#include "captions/CaptionModelTransport.h"
#include "platform/files/Files.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <mutex>

using kivo::test::LocalHttpServer;
using Fault = LocalHttpServer::Fault;
using platform::tasks::Cancellation;

namespace
{

QByteArray modelBytes(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 31 + 7) & 0xff));
    return bytes;
}

struct Fetched {
    std::expected<void, CaptionTransportFailure> result;
    std::vector<qint64> progress;
};

Fetched fetch(const QUrl& url, qint64 from, qint64 size, const QString& part, double timeout = 45)
{
    URLSessionCaptionTransport transport(timeout);
    Cancellation task;
    std::mutex mutex;
    std::vector<qint64> seen;
    auto result = transport.fetch(
        url, from, size, part,
        [&](qint64 n) {
            std::lock_guard lock(mutex);
            seen.push_back(n);
        },
        task);
    return { result, seen };
}

} // namespace

TEST(CaptionModelTransport, FetchesFreshResumesAndRestartsIntoThePartialFile)
{
    const QByteArray bytes = modelBytes(300000);
    const struct {
        const char* name;
        qint64 from;
        std::optional<Fault> fault;
        QByteArray range; // the Range header sent
        qint64 firstProgress; // at least, and below the size
        bool firstProgressExact;
    } cases[] = {
        { "a fresh start sends no range and reports 0 first", 0, {}, "", 0, true },
        { "a resume appends after the bytes on disk", 1000, {}, "bytes=1000-", 1001, false },
        { "a server that ignores the range restarts the file", 1000, Fault { Fault::Kind::ignoreRange }, "bytes=1000-",
            0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.serve("/m/model.bin", bytes);
        if (c.fault)
            server.queue("/m/model.bin", *c.fault);
        const QString part = kivo::test::freshFolder() + "/model.bin.part";
        // What lies on disk is the start of the real file, or damage when the server restarts it.
        kivo::test::put(part, c.fault ? QByteArray(c.from, 'z') : bytes.left(c.from));
        const Fetched got = fetch(server.base("m/model.bin"), c.from, bytes.size(), part);
        ASSERT_TRUE(got.result);
        EXPECT_EQ(kivo::test::contents(part), bytes);
        ASSERT_FALSE(got.progress.empty());
        if (c.firstProgressExact)
            EXPECT_EQ(got.progress.front(), c.firstProgress);
        else
            EXPECT_GE(got.progress.front(), c.firstProgress);
        EXPECT_TRUE(std::is_sorted(got.progress.begin(), got.progress.end()));
        EXPECT_EQ(got.progress.back(), bytes.size());
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].range, c.range);
        EXPECT_FALSE(server.requests()[0].sentCookieOrCredentials);
    }
}

TEST(CaptionModelTransport, FailuresKeepThePartialFileAndSayWhy)
{
    const QByteArray bytes = modelBytes(5000);
    const struct {
        const char* name;
        qint64 from;
        std::optional<Fault> fault;
        CaptionTransportFailure failure;
    } cases[] = {
        { "a range past the end", 9000, {}, CaptionTransportError::http(416) },
        { "a busy server", 100, Fault { Fault::Kind::status, 503 }, CaptionTransportError::http(503) },
        { "a missing file", 100, Fault { Fault::Kind::status, 404 }, CaptionTransportError::http(404) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.serve("/model.bin", bytes);
        if (c.fault)
            server.queue("/model.bin", *c.fault);
        const QString part = kivo::test::freshFolder() + "/model.bin.part";
        kivo::test::put(part, bytes.left(c.from));
        const Fetched got = fetch(server.base("model.bin"), c.from, bytes.size(), part);
        ASSERT_FALSE(got.result);
        EXPECT_EQ(got.result.error(), c.failure);
        EXPECT_EQ(kivo::test::contents(part), bytes.left(c.from));
    }

    // A dropped connection: what came is kept, and the network's own error passes on.
    LocalHttpServer server;
    server.serve("/model.bin", bytes);
    server.queue("/model.bin", Fault { Fault::Kind::drop, 503, 1200 });
    const QString part = kivo::test::freshFolder() + "/model.bin.part";
    const Fetched dropped = fetch(server.base("model.bin"), 0, bytes.size(), part);
    if (dropped.result) {
        // The body may end short without an error; the caller compares sizes.
        EXPECT_LT(QFileInfo(part).size(), bytes.size());
    } else {
        EXPECT_TRUE(std::holds_alternative<CaptionNetError>(dropped.result.error()));
    }
    EXPECT_EQ(kivo::test::contents(part), bytes.left(QFileInfo(part).size()));
}

TEST(CaptionModelTransport, StallWriteFailureNonHttpAndCancellation)
{
    const QByteArray bytes = modelBytes(200000);
    LocalHttpServer server;
    server.serve("/model.bin", bytes);
    const QString folder = kivo::test::freshFolder();

    server.queue("/model.bin", Fault { Fault::Kind::stall });
    const Fetched stalled = fetch(server.base("model.bin"), 0, bytes.size(), folder + "/stalled.part", 0.3);
    ASSERT_FALSE(stalled.result);
    const auto* net = std::get_if<CaptionNetError>(&stalled.result.error());
    ASSERT_TRUE(net) << "a stall is a network failure, never a cancellation";
    EXPECT_EQ(net->code, QNetworkReply::TimeoutError) << net->description.toStdString();

    {
        platform::files::FailWrites full(folder + "/full.part", 28 /* ENOSPC */);
        const Fetched got = fetch(server.base("model.bin"), 0, bytes.size(), folder + "/full.part");
        ASSERT_FALSE(got.result);
        const auto* error = std::get_if<CaptionTransportError>(&got.result.error());
        ASSERT_TRUE(error) << "a write failure wins over the cancel it causes";
        EXPECT_EQ(error->kind, CaptionTransportError::Kind::write);
        EXPECT_TRUE(error->reason.contains(QStringLiteral("No space left on device")));
    }

    kivo::test::put(folder + "/source", "not over http");
    const Fetched local = fetch(QUrl::fromLocalFile(folder + "/source"), 0, bytes.size(), folder + "/local.part");
    ASSERT_FALSE(local.result);
    EXPECT_EQ(local.result.error(), CaptionTransportFailure(CaptionTransportError::http(0)));

    const size_t before = server.requests().size();
    URLSessionCaptionTransport transport;
    Cancellation task;
    task.cancel();
    const auto cancelled = transport.fetch(server.base("model.bin"), 0, bytes.size(), folder + "/c.part", {}, task);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(std::holds_alternative<CaptionTransportCancelled>(cancelled.error()));
    EXPECT_EQ(server.requests().size(), before) << "no request after an early cancel";

    // A cancel from another thread while the body stalls ends the fetch as cancelled.
    server.queue("/model.bin", Fault { Fault::Kind::stall });
    Cancellation midway;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        midway.cancel();
    });
    const auto ended = transport.fetch(server.base("model.bin"), 0, bytes.size(), folder + "/m.part", {}, midway);
    canceller.join();
    ASSERT_FALSE(ended);
    EXPECT_TRUE(std::holds_alternative<CaptionTransportCancelled>(ended.error()));
}

// The partial file never grows past the file's size, whatever the server says or sends.
TEST(CaptionModelTransport, NothingPastTheFilesSizeIsWritten)
{
    const QByteArray bytes = modelBytes(100000);
    const struct {
        const char* name;
        qint64 from;
        Fault fault;
        bool refused; // before anything is written
    } cases[] = {
        { "a length five times the file's", 0, Fault { Fault::Kind::oversized, 0, 5 * bytes.size() }, true },
        { "a resume whose length runs past the end", 40000, Fault { Fault::Kind::oversized, 0, 70000 }, true },
        { "a body without a length that runs on", 0, Fault { Fault::Kind::endless, 0, 64 * bytes.size() }, false },
        { "a resumed body without a length that runs on", 40000, Fault { Fault::Kind::endless, 0, 64 * bytes.size() },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.serve("/model.bin", bytes);
        server.queue("/model.bin", c.fault);
        const QString part = kivo::test::freshFolder() + "/model.bin.part";
        kivo::test::put(part, bytes.left(c.from));
        const Fetched got = fetch(server.base("model.bin"), c.from, bytes.size(), part);
        ASSERT_FALSE(got.result);
        const auto* error = std::get_if<CaptionTransportError>(&got.result.error());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, CaptionTransportError::Kind::tooLong);
        if (c.refused)
            EXPECT_EQ(kivo::test::contents(part), bytes.left(c.from));
        else
            EXPECT_EQ(kivo::test::contents(part), bytes) << "the body's first pass is the file";
        for (const qint64 n : got.progress)
            EXPECT_LE(n, bytes.size());
    }
}
