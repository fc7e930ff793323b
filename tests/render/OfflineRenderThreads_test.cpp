// How many frames the offline render draws at once: as many as the machine gives
// drawing, fewer where the pictures each drawing thread holds would make a large frame's
// render hold several times what the encoder does.

#include "render/OfflineRender.h"

#include <gtest/gtest.h>

namespace
{

TEST(OfflineRenderThreads, LargeFramesAreDrawnOnFewerThreads)
{
    const int most = OfflineRender::drawingThreads();
    ASSERT_GE(most, 1);
    struct Case {
        const char* name;
        QSize source;
        QSize canvas;
        int atMost; // threads
    };
    const std::vector<Case> cases {
        { "1080p", { 1920, 1080 }, { 1920, 1080 }, most },
        { "1080p drawn small", { 1920, 1080 }, { 1152, 648 }, most },
        { "4K", { 3840, 2160 }, { 3840, 2160 }, 3 },
        { "4K drawn at 1080p", { 3840, 2160 }, { 1920, 1080 }, 5 },
        { "8K", { 7680, 4320 }, { 7680, 4320 }, 1 },
        { "beyond any budget", { 16384, 16384 }, { 16384, 16384 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int threads = OfflineRender::drawingThreads(c.source, c.canvas);
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads, std::min(c.atMost, most));
        // Every thread the budget allows is used, up to the machine's.
        const int64_t each = OfflineRender::drawingThreadBytes(c.source, c.canvas);
        EXPECT_TRUE(threads == most || (threads + 1) * each > (288LL << 20)) << threads;
    }
    // 4K holds at least its two BGRA pictures and two 4:2:0 ones for each thread.
    EXPECT_GE(OfflineRender::drawingThreadBytes({ 3840, 2160 }, { 3840, 2160 }), 5 * 3840LL * 2160 * 2);
}

TEST(OfflineRenderThreads, AnUnknownSizeKeepsTheMachinesThreads)
{
    const int most = OfflineRender::drawingThreads();
    EXPECT_EQ(OfflineRender::drawingThreads(QSize(), QSize()), most);
    EXPECT_EQ(OfflineRender::drawingThreads(QSize(-4, 8), QSize(0, 0)), most);
}

} // namespace
