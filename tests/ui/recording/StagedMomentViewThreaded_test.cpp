// kivo-test-needs: display
// The staged moment drawn by Qt's threaded render loop, as the program draws it: on a busy
// desktop the main thread is held for whole frames at a time, and the card's motion must
// go on without it. The screen is read from a thread of its own while the main thread
// sleeps.

#include "StagedMomentViewRig.h"

#include "support/TestSupport.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace staged_moment_test;
using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// Set before the application object exists.
const bool kThreadedSoftwareGL = kivo::test::drawInSoftware(1, true);

// The right edge of the card's light picture in row `y` of the screen, or -1.
int cardRightEdge(xcb_connection_t* c, xcb_window_t root, int y, int width)
{
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, int16_t(y), uint16_t(width), 1, ~0u), nullptr);
    if (!image)
        return -1;
    int edge = -1;
    if (xcb_get_image_data_length(image) >= width * 4) {
        const uint8_t* pixels = xcb_get_image_data(image);
        for (int x = 0; x < width; ++x) {
            const int b = pixels[x * 4], g = pixels[x * 4 + 1], r = pixels[x * 4 + 2];
            if (r >= 222 && g >= 222 && b >= 222 && std::abs(r - b) < 14)
                edge = x;
        }
    }
    std::free(image);
    return edge;
}

} // namespace

TEST(StagedMomentViewThreaded, TheCardLiftsWhileTheMainThreadIsHeld)
{
    ASSERT_TRUE(kThreadedSoftwareGL);
    // The whole screen recorded: the card starts as the screen and lifts to a card inside it.
    ViewMoment moment(true, 1, QRectF(0, 0, 640, 400));
    ASSERT_TRUE(moment.root);
    std::atomic<int> frames { 0 };
    QObject::connect(
        &moment.view.window, &QQuickWindow::frameSwapped, &moment.view.window, [&] { ++frames; }, Qt::DirectConnection);
    moment.choreographer->planReady(QStringLiteral("Trimmed the ends"));
    moment.choreographer->start();
    // The lift is handed to the render thread with the next frame.
    const int before = frames;
    ASSERT_TRUE(waitUntil([&] { return frames >= before + 1; }, kEventCeiling));

    const CardLayout lifted = moment.choreographer->geometry().card(QSizeF(640, 400), KivoLook(), 1.12);
    ASSERT_LT(lifted.frame.right(), 630) << "the lifted card would not be told from the screen";
    const auto isLifted = [&](int edge) { return std::abs(edge - lifted.frame.right()) <= 3; };

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::atomic<bool> held { true };
    std::atomic<bool> reached { false };
    std::vector<int> edges;
    std::thread reader([&] {
        while (held && !reached) {
            edges.push_back(cardRightEdge(c, root, 200, 640));
            reached = isLifted(edges.back());
        }
    });
    // Held as a busy desktop holds it, until the screen shows the card lifted (or long past
    // the lift's end).
    const int framesBeforeHold = frames;
    QElapsedTimer hold;
    hold.start();
    while (!reached && hold.elapsed() < kEventCeiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int framesInHold = frames - framesBeforeHold;
    held = false;
    reader.join();
    xcb_disconnect(c);

    ASSERT_FALSE(edges.empty());
    EXPECT_FALSE(isLifted(edges.front())) << "the lift had ended before the main thread was held";
    EXPECT_TRUE(reached) << "the card did not reach its lifted size while the main thread was held (last edge "
                         << edges.back() << " of " << lifted.frame.right() << ", " << framesInHold << " frames drawn)";
}
