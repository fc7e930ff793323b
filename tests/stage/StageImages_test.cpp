#include "stage/StagingEngineImages.h"

#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using namespace StagingEngine;

namespace
{

const QSizeF kCanvas(320, 180);

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Within a step of 8-bit rounding and gradient dithering.
::testing::AssertionResult near(const QColor& actual, StageRGB expected, int tolerance = 2)
{
    const int r = int(std::lround(expected.red * 255));
    const int g = int(std::lround(expected.green * 255));
    const int b = int(std::lround(expected.blue * 255));
    if (std::abs(actual.red() - r) <= tolerance && std::abs(actual.green() - g) <= tolerance
        && std::abs(actual.blue() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.red() << ", " << actual.green() << ", " << actual.blue()
                                         << ") for (" << r << ", " << g << ", " << b << ")";
}

bool everywhere(const QImage& image, StageRGB colour)
{
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (!near(at(image, x, y), colour, 1))
                return false;
        }
    }
    return true;
}

bool clear(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
        }
    }
    return true;
}

StageSpec backed(const StageSpec::Backdrop& backdrop)
{
    StageSpec spec;
    spec.backdrop = backdrop;
    return spec;
}

// A picture with its upper half green and lower half red, left of `split` and blue right of it.
QString writePicture(const QString& name, QSize size, int split)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixelColor(x, y, x >= split ? Qt::blue : y < size.height() / 2 ? Qt::green : Qt::red);
    }
    const QString path = kivo::test::freshFolder(name) + "/" + name + ".png";
    EXPECT_TRUE(picture.save(path));
    return path;
}

} // namespace

TEST(StageRaster, SizeRoundsAndFlippedDrawsFromTheTop)
{
    EXPECT_EQ(rasterized(QSizeF(10.5, 3.4), false, [](QPainter&, const QRectF&) {}).size(), QSize(11, 3));
    EXPECT_EQ(rasterized(QSizeF(0.4, 0.4), false, [](QPainter&, const QRectF&) {}).size(), QSize(1, 1));
    const double inf = std::numeric_limits<double>::infinity();
    for (const QSizeF bad : { QSizeF(inf, 10), QSizeF(std::nan(""), 1), QSizeF(1e9, 1e9) }) {
        bool drawn = false;
        const QImage image = rasterized(bad, false, [&](QPainter&, const QRectF&) { drawn = true; });
        EXPECT_EQ(image.size(), QSize(1, 1));
        EXPECT_FALSE(drawn);
    }
    auto corner = [](bool flipped) {
        return rasterized(
            QSizeF(10, 10), flipped, [](QPainter& p, const QRectF&) { p.fillRect(QRectF(0, 0, 2, 2), Qt::red); });
    };
    // Unflipped, the origin is the lower-left corner: the image's last rows.
    EXPECT_EQ(at(corner(false), 0, 9), QColor(Qt::red));
    EXPECT_EQ(at(corner(false), 0, 0).alpha(), 0);
    EXPECT_EQ(at(corner(true), 0, 0), QColor(Qt::red));
    EXPECT_EQ(at(corner(true), 0, 9).alpha(), 0);
}

TEST(StageBackdrop, ColoursRunFromUpperLeftToLowerRightAndBadColoursAreGraphite)
{
    using Kind = StageSpec::Backdrop::Kind;
    const struct {
        const char* name;
        StageSpec::Backdrop backdrop;
        StageRGB upperLeft;
        StageRGB lowerRight;
    } cases[] = {
        { "none", StageSpec::Backdrop::named(Kind::none), { 0, 0, 0 }, { 0, 0, 0 } },
        { "graphite", StageSpec::Backdrop::named(Kind::graphite), kGraphite, kGraphite },
        { "slate", StageSpec::Backdrop::named(Kind::slate), { 0.17, 0.19, 0.23 }, { 0.17, 0.19, 0.23 } },
        { "gradient", StageSpec::Backdrop::named(Kind::gradient), { 0.16, 0.17, 0.2 }, { 0.09, 0.1, 0.12 } },
        { "cobalt", StageSpec::Backdrop::named(Kind::cobalt), { 0.13, 0.2, 0.42 }, { 0.05, 0.07, 0.16 } },
        { "ocean", StageSpec::Backdrop::named(Kind::ocean), { 0.06, 0.22, 0.29 }, { 0.03, 0.09, 0.14 } },
        { "plum", StageSpec::Backdrop::named(Kind::plum), { 0.24, 0.11, 0.3 }, { 0.1, 0.05, 0.14 } },
        { "solid", StageSpec::Backdrop::solid("#336699"), { 0.2, 0.4, 0.6 }, { 0.2, 0.4, 0.6 } },
        { "duo", StageSpec::Backdrop::duo("ff0000", "0000ff"), { 1, 0, 0 }, { 0, 0, 1 } },
        { "five digits", StageSpec::Backdrop::solid("33669"), kGraphite, kGraphite },
        { "duo with a bad colour", StageSpec::Backdrop::duo("ff0000", "nope"), kGraphite, kGraphite },
        { "missing picture", StageSpec::Backdrop::image("/nonexistent/a.png", 0), kGraphite, kGraphite },
        { "wallpaper without one", StageSpec::Backdrop::named(Kind::wallpaper), kGraphite, kGraphite },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = backdropImage(backed(c.backdrop), QSizeF(1280, 720), std::nullopt);
        ASSERT_EQ(image.size(), QSize(1280, 720));
        // The gradient reaches its end colours only in the very corners.
        EXPECT_TRUE(near(at(image, 0, 0), c.upperLeft, 3));
        EXPECT_TRUE(near(at(image, 1279, 719), c.lowerRight, 3));
        EXPECT_EQ(at(image, 640, 360).alpha(), 255);
    }
    EXPECT_TRUE(everywhere(backdropImage(backed(StageSpec::Backdrop::solid("33669")), kCanvas, {}), kGraphite));
}

TEST(StageBackdrop, PictureCoversTheCanvasFromItsLowerLeftCorner)
{
    // 100 x 50 on 1280 x 720: scaled by 14.4 (height-bound), the right part cut off.
    const QString wide = writePicture("wide", QSize(100, 50), 50);
    const QImage a = backdropImage(backed(StageSpec::Backdrop::image(wide, 0)), QSizeF(1280, 720), std::nullopt);
    EXPECT_EQ(at(a, 700, 10), QColor(Qt::green));
    EXPECT_EQ(at(a, 700, 700), QColor(Qt::red));
    EXPECT_EQ(at(a, 740, 360), QColor(Qt::blue));
    EXPECT_EQ(at(a, 1279, 0), QColor(Qt::blue));
    // 100 x 100 on 1280 x 720: width-bound; the picture's lower 720 of 1280 rows show.
    const QString square = writePicture("square", QSize(100, 100), 100);
    const QImage b = backdropImage(backed(StageSpec::Backdrop::image(square, 0)), QSizeF(1280, 720), std::nullopt);
    EXPECT_EQ(at(b, 10, 60), QColor(Qt::green));
    EXPECT_EQ(at(b, 10, 100), QColor(Qt::red));
    EXPECT_EQ(at(b, 1270, 719), QColor(Qt::red));
    // Blurred, the sharp edges soften but the far corners keep their colours.
    const QImage blurred
        = backdropImage(backed(StageSpec::Backdrop::image(square, 20)), QSizeF(1280, 720), std::nullopt);
    const QColor edge = at(blurred, 10, 80);
    EXPECT_GT(edge.green(), 40);
    EXPECT_GT(edge.red(), 40);
    EXPECT_TRUE(near(at(blurred, 10, 719), { 1, 0, 0 }, 3));
    // The desktop picture is always blurred.
    const QImage desk = backdropImage(
        backed(StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::wallpaper)), QSizeF(1280, 720), square);
    EXPECT_GT(at(desk, 10, 80).green(), 40);
    EXPECT_GT(at(desk, 10, 80).red(), 40);
}

TEST(StageBackdrop, PictureThatIsNoRegularFileOrTooLargeIsGraphite)
{
    const QString folder = kivo::test::freshFolder("odd pictures");
    const QString fifo = folder + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    kivo::test::put(folder + "/empty.png", QByteArray());
    kivo::test::put(folder + "/text.png", "not a picture");
    const QString paths[] = { fifo, folder, folder + "/empty.png", folder + "/text.png",
        kivo::test::sourceDir() + "/tests/stage/fixtures/huge-declared.png" };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        QElapsedTimer timer;
        timer.start();
        const QImage image = backdropImage(backed(StageSpec::Backdrop::image(path, 10)), kCanvas, std::nullopt);
        EXPECT_TRUE(everywhere(image, kGraphite));
        // A pipe with no writer would block a plain open for ever.
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

TEST(StageBackdrop, CardLookArtWinsWhenItsNameIsKnown)
{
    StageSpec spec = backed(StageSpec::Backdrop::solid("336699"));
    spec.card = StageSpec::CardLook { 0.05, 0.02, 0.5, QStringLiteral("paper") };
    // Paper is near white at the top left (its first stop and a white glow).
    EXPECT_GT(at(backdropImage(spec, kCanvas, std::nullopt), 0, 0).red(), 230);
    for (const QString& unknown : { QStringLiteral("desk"), QStringLiteral("Paper") }) {
        spec.card->backdrop = unknown;
        EXPECT_TRUE(everywhere(backdropImage(spec, kCanvas, std::nullopt), { 0.2, 0.4, 0.6 }));
    }
}

TEST(StageShadows, ClearWithoutStrengthOrSizeAndSoftBeyondTheCard)
{
    const QRectF card(60, 40, 200, 100);
    EXPECT_TRUE(clear(shadowImage(card, 8, 0, kCanvas)));
    EXPECT_TRUE(clear(shadowImage(card, 8, -1, kCanvas)));
    EXPECT_TRUE(clear(cardShadowImage(QRectF(60, 40, 0, 100), 8, { { 0.1, 0.2, 0.5 } }, kCanvas)));
    EXPECT_TRUE(clear(cardShadowImage(card, 8, { { 0.1, 0.2, 0 }, { 0.1, 0.2, -1 } }, kCanvas)));

    // sigma 4 for a card 200 wide: solid under the card, gone 4 sigmas beyond it.
    const QImage plain = shadowImage(card, 8, 0.5, kCanvas);
    EXPECT_NEAR(at(plain, 160, 90).alphaF(), 0.5, 0.02);
    EXPECT_EQ(at(plain, 160, 180 - 140 - 20).alpha(), 0);
    EXPECT_GT(at(plain, 160, 180 - 140 + 2).alpha(), 0); // the drop of 2 shows below the card
    EXPECT_EQ(at(plain, 0, 0), QColor(Qt::transparent));
    // Layers are laid over each other.
    const QImage one = cardShadowImage(card, 8, { { 0.05, 0.1, 0.3 } }, kCanvas);
    const QImage two = cardShadowImage(card, 8, { { 0.05, 0.1, 0.3 }, { 0.05, 0.1, 0.3 } }, kCanvas);
    EXPECT_GT(at(two, 160, 90).alpha(), at(one, 160, 90).alpha());
}

TEST(StageSprites, PointerMasksAndClickSprites)
{
    const QImage arrow = cursorImage(2);
    EXPECT_EQ(arrow.size(), QSize(32, 46));
    EXPECT_GT(at(arrow, 1, 3).alpha(), 200); // the tip sits in the upper-left corner
    EXPECT_EQ(at(arrow, 31, 45).alpha(), 0);
    EXPECT_LT(at(arrow, 4, 14).red(), 30); // black inside
    // A white rim outside the outline, here below the arrow's lower right edge (y = 23.4).
    EXPECT_GT(at(arrow, 20, 24).red(), 150);
    EXPECT_LT(at(arrow, 20, 22).red(), 30);

    const QImage circle = circleMask(40);
    EXPECT_EQ(circle.format(), QImage::Format_Alpha8);
    EXPECT_EQ(circle.size(), QSize(40, 40));
    EXPECT_EQ(at(circle, 20, 20).alpha(), 255);
    EXPECT_EQ(at(circle, 1, 1).alpha(), 0);

    const QImage rounded = roundedMask(QRectF(10, 10, 100, 50), 20, kCanvas);
    EXPECT_EQ(rounded.format(), QImage::Format_Alpha8);
    EXPECT_EQ(at(rounded, 60, 180 - 35).alpha(), 255);
    EXPECT_EQ(at(rounded, 11, 180 - 11).alpha(), 0); // a rounded corner
    EXPECT_EQ(at(rounded, 60, 10).alpha(), 0);

    EXPECT_FALSE(clickLayer(ClickStyle::none, ClickTint::white, 20));
    for (const ClickStyle style :
        { ClickStyle::ring, ClickStyle::pulse, ClickStyle::spotlight, ClickStyle::highlight }) {
        const auto sprite = clickLayer(style, ClickTint::amber, 20);
        ASSERT_TRUE(sprite) << rawValue(style).toStdString();
        EXPECT_EQ(sprite->size(), QSize(40, 40));
    }
}

TEST(StageSprites, ClickAnimationLaw)
{
    const struct {
        ClickStyle style;
        double age;
        ClickLook look;
    } cases[] = {
        { ClickStyle::none, 0.5, { 0, 0 } },
        { ClickStyle::ring, 0, { 0.35, 0.85 } },
        { ClickStyle::ring, 1, { 1.45, 0 } },
        { ClickStyle::pulse, 0.5, { 1.05, 0.3 } },
        { ClickStyle::spotlight, 0.5, { 0.8, 0.6 } },
        { ClickStyle::highlight, 1, { 1.15, 0 } },
    };
    for (const auto& c : cases) {
        const ClickLook look = clickAnim(c.style, c.age);
        EXPECT_NEAR(look.grow, c.look.grow, 1e-12) << rawValue(c.style).toStdString() << " " << c.age;
        EXPECT_NEAR(look.alpha, c.look.alpha, 1e-12) << rawValue(c.style).toStdString() << " " << c.age;
    }
}

TEST(StageComposition, BlendWithMaskAndSpotlight)
{
    QImage image(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QImage backdrop(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    backdrop.fill(Qt::blue);
    const QImage mask = roundedMask(QRectF(0, 0, 160, 180), 0, kCanvas);
    const QImage blended = blendWithMask(image, mask, backdrop);
    EXPECT_EQ(at(blended, 10, 90), QColor(Qt::white));
    EXPECT_EQ(at(blended, 300, 90), QColor(Qt::blue));
    // Anything but an Alpha8 mask leaves the image as it was.
    EXPECT_EQ(blendWithMask(image, backdrop, backdrop), image);

    const QImage lit = spotlight(image, QPointF(40, 140), kCanvas);
    EXPECT_EQ(at(lit, 40, 40), QColor(Qt::white));
    EXPECT_EQ(at(lit, 40 + 30, 40), QColor(Qt::white)); // inside 0.22 x 180
    EXPECT_TRUE(near(at(lit, 319, 179), { 0.42, 0.42, 0.42 }, 2)); // beyond 0.6 x 320
    const int between = at(lit, 140, 40).red(); // 100 from the point
    EXPECT_GT(between, 108);
    EXPECT_LT(between, 250);
    const QImage far = spotlight(image, QPointF(-2000, -2000), kCanvas);
    EXPECT_TRUE(near(at(far, 319, 0), { 0.42, 0.42, 0.42 }, 2));
}

TEST(StageDeviceFrame, BezelRimAndIsland)
{
    const QSizeF canvas(320, 400);
    StageSpec spec;
    const DeviceFrameGeometry g(canvas, QSizeF(200, 400), spec);
    const QImage bezel = bezelImage(g, canvas);
    const QImage island = islandImage(g, canvas);
    const auto row = [&](double y) { return int(canvas.height() - y); };
    // The rim along the left edge, the body's gradient inside, nothing outside.
    EXPECT_TRUE(near(at(bezel, int(g.body.left() + g.rim / 2), row(g.body.center().y())),
        { 59 / 255.0, 59 / 255.0, 65 / 255.0 }, 12));
    EXPECT_EQ(at(bezel, int(g.body.center().x()), row(g.body.center().y())).alpha(), 255);
    EXPECT_EQ(at(bezel, 1, 1).alpha(), 0);
    EXPECT_EQ(at(island, int(g.island.center().x()), row(g.island.center().y())), QColor(Qt::black));
    EXPECT_EQ(at(island, int(g.screen.center().x()), row(g.screen.center().y())).alpha(), 0);
}

TEST(StageNaturalSize, TurnedByTheTrackRotationAndNoneWithoutPicture)
{
    const QString folder = kivo::test::freshFolder("movies");
    const QString plain = folder + "/plain.mov";
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=10", "-t", "0.3", "-pix_fmt",
                      "yuv420p", plain }),
        0);
    const QString turned = folder + "/turned.mov";
    ASSERT_EQ(kivo::test::runProgram(
                  "ffmpeg", { "-v", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned }),
        0);
    const QString sound = folder + "/sound.m4a";
    ASSERT_EQ(kivo::test::runProgram(
                  "ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", sound }),
        0);
    const QString tiny = folder + "/tiny.mov";
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "color=size=2x2:rate=5", "-t", "0.4", "-c:v", "png", "-s",
                      "1x2", tiny }),
        0);
    const struct {
        QString path;
        std::optional<QSizeF> size;
    } cases[] = {
        { plain, QSizeF(64, 36) },
        { turned, QSizeF(36, 64) },
        { sound, std::nullopt },
        { tiny, std::nullopt },
        { folder + "/missing.mov", std::nullopt },
    };
    for (const auto& c : cases) {
        auto future = naturalSize(c.path);
        future.waitForFinished();
        EXPECT_EQ(future.result(), c.size) << c.path.toStdString();
    }
}
