// kivo-test-needs: display
//
// A long recording's memory stays flat: what the process frees while a recording
// rolls goes back to the system instead of staying with the allocator, which would
// keep more of it the longer the recording runs.

#include "XScene.h"

#include "capture/CaptureSession.h"

#include <QFile>

#include <cstring>
#include <thread>

using namespace capture_test;
using kivo::test::freshFolder;
using kivo::test::waitUntil;

namespace
{

// The process's anonymous resident memory, in MiB: what the allocator holds.
double anonymousMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').front().toDouble() / 1024;
    return -1;
}

} // namespace

TEST(CaptureMemory, WhatTheProcessFreedWhileRollingGoesBackToTheSystem)
{
    KIVO_REQUIRE_DISPLAY();
    setCaptureDefaults();
    // A thread's worth of blocks in use and then freed, as a recording's threads free
    // theirs, with the newest still held: the allocator keeps the freed ones below it.
    constexpr size_t kBlock = 64 * 1024;
    constexpr int kBlocks = 3200; // 200 MiB
    void* pinned = nullptr;
    std::thread([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::malloc(kBlock));
            std::memset(blocks.back(), 1, kBlock);
        }
        pinned = std::malloc(kBlock);
        std::memset(pinned, 1, kBlock);
        for (void* block : blocks)
            std::free(block);
    }).join();
    const double kept = anonymousMiB();
    ASSERT_GT(kept, 190);

    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), freshFolder(), {});
    ASSERT_TRUE(movie.has_value());
    const bool givenBack = waitUntil([&] { return anonymousMiB() < kept - 100; }, 20000);
    // A stop before the first picture keeps nothing; on a busy machine the memory can be
    // given back before the stream has delivered one.
    ASSERT_TRUE(waitUntil([&] { return session->appendedFrames() > 0; }, kivo::test::kEventCeiling));
    ASSERT_EQ(session->stop().kind(), CaptureSession::Outcome::Kind::cut);
    std::free(pinned);
    EXPECT_TRUE(givenBack) << "the process still holds " << anonymousMiB() << " MiB, " << kept << " before rolling";
}
