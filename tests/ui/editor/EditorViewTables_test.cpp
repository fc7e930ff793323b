// The editor screen's geometry, texts and backdrop art as tables: what the views draw
// is computed here, so a wrong number shows without a window.

#include "ui/editor/BackdropArt.h"
#include "ui/editor/EditorControls.h"
#include "ui/editor/EditorPaneModel.h"
#include "ui/editor/LookPanelViewModel.h"
#include "ui/editor/ObjectBarModel.h"
#include "ui/editor/PreviewStageModel.h"
#include "ui/editor/TransportRowModel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using Backdrop = KivoLook::Backdrop;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QImage swatch(Backdrop backdrop, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BackdropArt::paintSwatch(painter, QSizeF(size), backdrop);
    return image;
}

QImage swatch(const BackdropArt::Gradient& gradient, const std::vector<BackdropArt::Glow>& glows, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BackdropArt::paintSwatch(painter, QSizeF(size), gradient, glows);
    return image;
}

// Each channel within `tolerance` of 0xRRGGBB.
::testing::AssertionResult near(QRgb pixel, quint32 rgb, int tolerance = 3)
{
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    if (std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance
        && std::abs(qBlue(pixel) - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QString::asprintf(
               "pixel #%02X%02X%02X, wanted #%06X", qRed(pixel), qGreen(pixel), qBlue(pixel), rgb)
                                                .toStdString();
}

int brightness(QRgb p)
{
    return qRed(p) + qGreen(p) + qBlue(p);
}

} // namespace

TEST(BackdropArt, TablesHoldEveryBackdropAndTheDeskFallsBackToNightBlue)
{
    EXPECT_FALSE(BackdropArt::gradient(Backdrop::desk));
    EXPECT_EQ(BackdropArt::glows(Backdrop::desk), BackdropArt::deskFallbackGlows());
    EXPECT_EQ(BackdropArt::glows(Backdrop::desk).size(), 4u);
    EXPECT_EQ(BackdropArt::gradient(Backdrop::graphite)->angle, 180);
    EXPECT_EQ(BackdropArt::glows(Backdrop::dawn).front().rgb, 0xFFDCAAu);
    for (Backdrop b :
        { Backdrop::dawn, Backdrop::lagoon, Backdrop::meadow, Backdrop::ember, Backdrop::graphite, Backdrop::paper }) {
        ASSERT_TRUE(BackdropArt::gradient(b)) << rawValue(b).toStdString();
        EXPECT_FALSE(BackdropArt::glows(b).empty());
    }
    // The desk swatch without a picture: the night blue at its top left, far from its glows.
    const QImage desk = swatch(Backdrop::desk, QSize(200, 200));
    EXPECT_LT(brightness(desk.pixel(100, 100)), 3 * 140);
    EXPECT_TRUE(near(BackdropArt::color(0x0A0F22).rgb(), 0x0A0F22, 0));
}

TEST(BackdropArt, GraphiteRunsStraightDownWithItsGlowAboveTheTop)
{
    // Without its glow, the gradient meets the top and bottom edges exactly.
    const auto graphite = *BackdropArt::gradient(Backdrop::graphite);
    const QImage bare = swatch(graphite, {}, QSize(100, 100));
    EXPECT_TRUE(near(bare.pixel(50, 0), 0x3A3C45));
    EXPECT_TRUE(near(bare.pixel(3, 0), 0x3A3C45));
    EXPECT_TRUE(near(bare.pixel(50, 99), 0x121317));
    EXPECT_EQ(bare.pixel(0, 50), bare.pixel(99, 50)) << "a vertical gradient is the same across a row";

    const QImage drawn = swatch(Backdrop::graphite, QSize(100, 100));
    // The glow lightens the middle of the top more than its corners, and never reaches
    // the bottom edge.
    EXPECT_GT(brightness(drawn.pixel(50, 0)), brightness(drawn.pixel(0, 0)) + 20);
    EXPECT_GT(brightness(drawn.pixel(50, 0)), brightness(bare.pixel(50, 0)) + 20);
    EXPECT_TRUE(near(drawn.pixel(50, 99), 0x121317));
}

TEST(BackdropArt, TheFirstGlowLiesOnTop)
{
    // Two full glows over one spot: the first of the list is the one seen at its centre.
    const BackdropArt::Gradient black { 180, { { 0, 0x000000 }, { 1, 0x000000 } } };
    const std::vector<BackdropArt::Glow> glows { { 0.5, 0.5, 0.5, 0.5, 0xFF0000, 1 },
        { 0.5, 0.5, 0.5, 0.5, 0x0000FF, 1 } };
    const QImage drawn = swatch(black, glows, QSize(100, 100));
    EXPECT_TRUE(near(drawn.pixel(50, 50), 0xFF0000, 8));
    // Each glow fades to nothing at its rim.
    EXPECT_TRUE(near(drawn.pixel(50, 1), 0x000000, 10));
    EXPECT_TRUE(near(drawn.pixel(1, 1), 0x000000, 0));

    // Dawn: the warm glow at the top left and the violet one at the bottom right.
    const QImage dawn = swatch(Backdrop::dawn, QSize(100, 100));
    EXPECT_GT(qGreen(dawn.pixel(3, 3)), qGreen(dawn.pixel(96, 96)) + 60);
    EXPECT_GT(qBlue(dawn.pixel(96, 96)), qRed(dawn.pixel(96, 96)));
}

TEST(BackdropArt, ADegenerateCanvasDrawsWithoutFault)
{
    for (QSize size : { QSize(0, 40), QSize(40, 0), QSize(1, 1) }) {
        QImage image(QSize(std::max(size.width(), 1), std::max(size.height(), 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        BackdropArt::paintSwatch(painter, QSizeF(size), Backdrop::dawn);
    }
}

TEST(BackdropArt, TheLayerOfADeskWithoutAPictureIsGraphiteNotBlank)
{
    QImage image(QSize(60, 60), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BackdropArt::paintLayer(painter, QRectF(0, 0, 60, 60), Backdrop::desk, QImage());
    painter.end();
    EXPECT_TRUE(near(image.pixel(30, 0), 0x3A3C45));
    EXPECT_TRUE(near(image.pixel(30, 59), 0x121317));

    // With a picture: the picture fills and is clipped.
    QImage wallpaper(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    wallpaper.fill(QColor(0, 200, 0));
    image.fill(Qt::transparent);
    QPainter again(&image);
    BackdropArt::paintLayer(again, QRectF(10, 10, 40, 40), Backdrop::desk, wallpaper);
    again.end();
    EXPECT_TRUE(near(image.pixel(12, 12), 0x00C800));
    EXPECT_EQ(qAlpha(image.pixel(5, 30)), 0) << "nothing drawn outside the layer";
}

TEST(BackdropArt, PreviewSlotFitsTheShapeInTheRectangle)
{
    struct Case {
        KivoLook::Shape shape;
        QRectF in;
        QRectF slot;
    };
    const Case cases[] = {
        { KivoLook::Shape::landscape, QRectF(0, 0, 400, 400), QRectF(0, 87.5, 400, 225) },
        { KivoLook::Shape::vertical, QRectF(10, 20, 400, 400), QRectF(97.5, 20, 225, 400) },
        { KivoLook::Shape::square, QRectF(0, 0, 0, 300), QRectF(0, 0, 0, 300) },
        { KivoLook::Shape::iPhone, QRectF(0, 0, 900, 1600), QRectF(0, 0, 900, 1600) },
        { KivoLook::Shape::square, QRectF(0, 0, 300, 100), QRectF(100, 0, 100, 100) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewSlot(c.shape, c.in), c.slot) << rawValue(c.shape).toStdString();
}

TEST(BackdropArt, TheDeskThumbnailIsReadOnceSmallAndOnlyFromALocalFile)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("desk"));
    const QString picture = QDir(folder).filePath(QStringLiteral("wall.png"));
    QImage big(QSize(800, 400), QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    ASSERT_TRUE(big.save(picture));
    const QString broken = QDir(folder).filePath(QStringLiteral("broken.png"));
    kivo::test::put(broken, "not a picture");

    auto wait = [](QFuture<QImage> future) {
        EXPECT_TRUE(kivo::test::waitUntil([&] { return future.isFinished(); }, kEventCeiling));
        return future.result();
    };

    const int before = BackdropArt::deskThumbnailReads();
    EXPECT_TRUE(wait(BackdropArt::deskThumbnail(std::nullopt)).isNull());
    EXPECT_TRUE(wait(BackdropArt::deskThumbnail(QStringLiteral("http://127.0.0.1:9/wall.png"))).isNull());
    EXPECT_EQ(BackdropArt::deskThumbnailReads(), before) << "no file is read for none or a web address";

    const QImage thumb = wait(BackdropArt::deskThumbnail(picture));
    EXPECT_EQ(thumb.size(), QSize(120, 60));
    EXPECT_EQ(wait(BackdropArt::deskThumbnail(picture)).size(), QSize(120, 60));
    EXPECT_EQ(BackdropArt::deskThumbnailReads(), before + 1) << "the same picture again comes from the cache";

    EXPECT_TRUE(wait(BackdropArt::deskThumbnail(broken)).isNull());
    EXPECT_TRUE(wait(BackdropArt::deskThumbnail(broken)).isNull());
    EXPECT_EQ(BackdropArt::deskThumbnailReads(), before + 3) << "a failed read is tried again";
    // The failure left the cache as it was.
    EXPECT_EQ(wait(BackdropArt::deskThumbnail(picture)).size(), QSize(120, 60));
    EXPECT_EQ(BackdropArt::deskThumbnailReads(), before + 3);
}

TEST(EditorControls, PlayPauseShapeMorphsPointByPoint)
{
    const QRectF box(0, 0, 24, 24);
    const auto play = PlayPauseShape::quads(box, 0);
    EXPECT_EQ(play[1][1], QPointF(19.2, 12.0)) << "the play tip";
    const QRectF bars = PlayPauseShape::path(box, 1).boundingRect();
    EXPECT_NEAR(bars.left(), 6.6, 1e-9);
    EXPECT_NEAR(bars.right(), 17.4, 1e-9);
    EXPECT_NEAR(bars.top(), 5.2, 1e-9);
    EXPECT_NEAR(bars.bottom(), 18.8, 1e-9);
    const auto pause = PlayPauseShape::quads(box, 1);
    EXPECT_NEAR(pause[0][1].x(), 10.0, 1e-9);
    EXPECT_NEAR(pause[1][0].x(), 14.0, 1e-9);
    const auto half = PlayPauseShape::quads(box, 0.5);
    for (size_t k = 0; k < 2; ++k)
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(half[k][i].x(), (play[k][i].x() + pause[k][i].x()) / 2, 1e-9);
            EXPECT_NEAR(half[k][i].y(), (play[k][i].y() + pause[k][i].y()) / 2, 1e-9);
        }
    // Scaled by the width in both axes: a wide box lets the glyph run below it.
    const auto wide = PlayPauseShape::quads(QRectF(10, 0, 48, 12), 0);
    EXPECT_EQ(wide[1][1], QPointF(10 + 38.4, 24.0));
}

TEST(EditorControls, ProgressAndGlassWidths)
{
    struct Case {
        double progress;
        double width;
    };
    for (const Case& c : { Case { -0.5, 0 }, Case { 0, 0 }, Case { 0.5, 50 }, Case { 1, 100 }, Case { 1.7, 100 },
             Case { kNaN, 0 }, Case { kInf, 100 } })
        EXPECT_EQ(EditorControls::progressWidth(100, c.progress), c.width) << c.progress;
    EXPECT_EQ(EditorControls::glassButtonWidth(80, true), 32);
    EXPECT_EQ(EditorControls::glassButtonWidth(40, false), 66);
}

TEST(PreviewStage, TheBubbleTakesTheNearestCornerAndMiddleLinesCountLeftOrTop)
{
    const QRectF slot(10, 20, 200, 100); // middle at (110, 70)
    struct Case {
        QPointF drop;
        KivoLook::Corner corner;
    };
    const Case cases[] = {
        { QPointF(150, 30), KivoLook::Corner::topRight },
        { QPointF(150, 100), KivoLook::Corner::bottomRight },
        { QPointF(20, 100), KivoLook::Corner::bottomLeft },
        { QPointF(20, 30), KivoLook::Corner::topLeft },
        { QPointF(110, 100), KivoLook::Corner::bottomLeft },
        { QPointF(150, 70), KivoLook::Corner::topRight },
        { QPointF(-500, 900), KivoLook::Corner::bottomLeft },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewStageModel::nearestCorner(c.drop, slot), c.corner) << c.drop.x() << "," << c.drop.y();
}

TEST(PreviewStage, BlurTargetsAndAimLabels)
{
    EXPECT_EQ(PreviewStageModel::blurTarget(QRectF(5, 6, 3, 40)), QRectF(5, 6, 8, 40));
    EXPECT_EQ(PreviewStageModel::blurTarget(QRectF(5, 6, 0, 0)), QRectF(5, 6, 8, 8));
    EXPECT_EQ(PreviewStageModel::blurTarget(QRectF(5, 6, 30, 20)), QRectF(5, 6, 30, 20));
    EXPECT_EQ(PreviewStageModel::aimLabel(2), QStringLiteral("2× · drag to aim"));
    EXPECT_EQ(PreviewStageModel::aimLabel(1.8), QStringLiteral("1.8× · drag to aim"));
}

TEST(TransportRow, PreciseClockAndHelpTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = { { 83.47, "1:23.5" }, { 59.96, "1:00.0" }, { 3725, "62:05.0" }, { -3, "0:00.0" },
        { kNaN, "0:00.0" }, { kInf, "0:00.0" }, { 0.05, "0:00.1" }, { 0, "0:00.0" }, { 120, "2:00.0" } };
    for (const Case& c : cases)
        EXPECT_EQ(TransportRowModel::preciseClock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_FALSE(TransportRowModel::preciseClock(1e300).isEmpty());
    EXPECT_EQ(TransportRowModel::voiceoverHelp(true), QStringLiteral("Stop the voiceover (Space)"));
    EXPECT_EQ(TransportRowModel::voiceoverHelp(false), QStringLiteral("Talk over the kivo from the playhead"));
}

TEST(ObjectBar, TitlesIconsHintsAndSettings)
{
    struct Case {
        StripObject::Kind kind;
        double start, end;
        const char* title;
        const char* glyph;
        double size, stroke;
        const char* hint;
    };
    const Case cases[] = {
        { StripObject::Kind::zoom, 1, 2.8, "Zoom · 1.8 s", "zoomIn", 13, 2.0,
            "Drag the frame in the preview to aim it" },
        { StripObject::Kind::skip, 2, 6, "Dead air · 4.0 s", "fast", 12, 1.8, "" },
        { StripObject::Kind::clip, 0, 10, "Clip · 10.0 s", "scissors", 13, 2.0,
            "Drag it to move it, drag its ends to trim it" },
        { StripObject::Kind::blur, 1.0, 3.66, "Blur · 2.7 s", "blurG", 13, 1.9,
            "Drag the box in the preview over what should not ship" },
        { StripObject::Kind::voiceover, 0, 0.04, "Voiceover · 0.0 s", "mic", 13, 2.0, "Your mic is lowered under it" },
    };
    for (const Case& c : cases) {
        const StripObject o { c.kind, QStringLiteral("x"), c.start, c.end, 0 };
        EXPECT_EQ(ObjectBarModel::title(o), QString::fromUtf8(c.title));
        EXPECT_EQ(
            ObjectBarModel::icon(c.kind), (ObjectBarModel::Icon { QString::fromUtf8(c.glyph), c.size, c.stroke }));
        EXPECT_EQ(ObjectBarModel::hint(c.kind), QString::fromUtf8(c.hint));
    }
    EXPECT_EQ(ObjectBarModel::levelLabel(ZoomLevel::subtle), QStringLiteral("Subtle 1.4×"));
    EXPECT_EQ(ObjectBarModel::levelLabel(ZoomLevel::standard), QStringLiteral("Standard 1.8×"));
    EXPECT_EQ(ObjectBarModel::levelLabel(ZoomLevel::close), QStringLiteral("Close 2.4×"));
    EXPECT_EQ(ObjectBarModel::speedLabel(PauseSpeed::x2), QStringLiteral("2× faster"));
    EXPECT_EQ(ObjectBarModel::speedLabel(PauseSpeed::x8), QStringLiteral("8× faster"));
}

TEST(EditorPane, PlacementFollowsThePaneSize)
{
    EditorPaneModel pane;
    pane.setSize(QSizeF(1216, 760));
    EXPECT_EQ(pane.preview(), QRectF(24, 62, 864, 486));
    EXPECT_EQ(pane.transport(), QRectF(24, 556, 864, 36));
    EXPECT_EQ(pane.strip().topLeft(), QPointF(24, 600));
    EXPECT_EQ(pane.strip().width(), 864);
    // The strip's room is as high as the strip says, never negative or undefined.
    EXPECT_EQ(pane.strip().height(), 0);
    // A strip of two rail rows fits the band under the preview as laid out.
    pane.setStripHeight(111);
    EXPECT_EQ(pane.strip(), QRectF(24, 600, 864, 111));
    pane.setStripHeight(kNaN);
    pane.setStripHeight(kInf);
    EXPECT_EQ(pane.strip().height(), 111);
    pane.setStripHeight(-5);
    EXPECT_EQ(pane.strip().height(), 0);
    EXPECT_EQ(pane.lookPanel(), QRectF(922, 58, 284, 692));

    pane.setSize(QSizeF(300, 200));
    EXPECT_EQ(pane.preview().size(), QSizeF(1, 1)) << "never a negative preview";
    EXPECT_EQ(pane.lookPanel().height(), 132);
    EXPECT_EQ(EditorPaneModel::lookPanel(QSizeF(300, 40)).height(), 1);
}

TEST(EditorPane, TheObjectBarStaysOverThePreview)
{
    const QRectF p(24, 62, 864, 486); // x 24...888
    struct Case {
        const char* name;
        double pillMid;
        double width;
        double x;
    };
    const Case cases[] = {
        { "centred over its pill", 400, 200, 24 + 400 - 100 },
        { "at the left end", 10, 200, 24 },
        { "at the right end", 860, 200, 888 - 200 },
        { "wider than the preview", 400, 1000, 24 },
        { "not yet measured", 400, 0, 424 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorPaneModel::objectBarX(p, c.pillMid, c.width), c.x) << c.name;
}

TEST(EditorPane, PillFramesMapStraightOverTheRecording)
{
    struct Case {
        const char* name;
        StripObject object;
        double width, duration;
        QRectF frame;
    };
    const Case cases[] = {
        { "proportional", { StripObject::Kind::zoom, "z", 2, 4, 0 }, 1000, 10, QRectF(200, 1, 200, 20) },
        { "second row", { StripObject::Kind::blur, "b", 0, 5, 1 }, 1000, 10, QRectF(0, 23, 500, 20) },
        { "never under 14", { StripObject::Kind::zoom, "z", 5, 5.01, 0 }, 1000, 10, QRectF(500, 1, 14, 20) },
        { "clamped to the ends", { StripObject::Kind::skip, "s", -3, 30, 0 }, 1000, 10, QRectF(0, 1, 1000, 20) },
        { "no width", { StripObject::Kind::zoom, "z", 2, 4, 2 }, 0, 10, QRectF(0, 45, 14, 20) },
        { "no duration", { StripObject::Kind::zoom, "z", 2, 4, 0 }, 1000, 0, QRectF(0, 1, 14, 20) },
        { "a start that is not a number", { StripObject::Kind::zoom, "z", kNaN, 4, 0 }, 1000, 10,
            QRectF(0, 1, 400, 20) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorPaneModel::pillFrame(c.object, c.width, c.duration), c.frame) << c.name;
}

TEST(EditorPane, SummaryPartsAreJoinedByDots)
{
    using Run = EditorModel::SummaryRun;
    EXPECT_TRUE(EditorPaneModel::summaryText({}).isEmpty());
    const QList<EditorModel::SummaryPart> parts { { Run { "2 zooms", true } },
        { Run { "dead air ", false }, Run { "4×", true } } };
    const auto runs = EditorPaneModel::summaryText(parts);
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0], (Run { "2 zooms", true }));
    EXPECT_EQ(runs[1], (Run { " · ", false }));
    EXPECT_EQ(runs[3], (Run { "4×", true }));
}

TEST(LookPanelView, RowsNamesAndShapes)
{
    struct SwitchCase {
        LookSwitch s;
        const char* title;
        const char* glyph;
        double size, stroke;
        const char* tile;
    };
    const SwitchCase switches[] = {
        { LookSwitch::clickRings, "Click rings", "ring", 13, 2.0, "ringsTile" },
        { LookSwitch::spotlight, "Spotlight", "spot", 13, 2.0, "spotlightTile" },
        { LookSwitch::keys, "Keys", "keyboard", 13, 2.0, "keysTile" },
        { LookSwitch::cameraBubble, "Camera bubble", "person", 13, 2.0, "bubbleTile" },
        { LookSwitch::captions, "Captions", "cc", 13, 2.0, "captionsTile" },
        { LookSwitch::deadAir, "Speed up dead air", "fast", 12, 1.8, "deadAirTile" },
    };
    for (const SwitchCase& c : switches) {
        const auto row = LookPanelViewModel::switchRow(c.s);
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.glyph, QString::fromUtf8(c.glyph));
        EXPECT_EQ(row.iconSize, c.size);
        EXPECT_EQ(row.stroke, c.stroke);
        EXPECT_EQ(row.tile, QString::fromUtf8(c.tile));
    }
    for (LookSlider s : allLookSliders)
        EXPECT_EQ(LookPanelViewModel::help(s).isEmpty(), s != LookSlider::zoomBlur);
    EXPECT_EQ(LookPanelViewModel::title(LookSlider::cursorGlide), QStringLiteral("Cursor glide"));
    EXPECT_EQ(LookPanelViewModel::name(Backdrop::desk), QStringLiteral("Your wallpaper"));
    EXPECT_EQ(LookPanelViewModel::name(Backdrop::graphite), QStringLiteral("Graphite"));

    struct ShapeCase {
        KivoLook::Shape shape;
        const char* label;
        const char* glyph;
        const char* noteGlyph;
        double noteStroke;
    };
    const ShapeCase shapes[] = {
        { KivoLook::Shape::landscape, "16:9", "aspectW", "info", 2.0 },
        { KivoLook::Shape::vertical, "Vertical", "aspectT", "wand", 1.8 },
        { KivoLook::Shape::square, "Square", "aspectS", "info", 2.0 },
        { KivoLook::Shape::iPhone, "Device", "iphone", "iphone", 2.0 },
    };
    for (const ShapeCase& c : shapes) {
        const auto t = LookPanelViewModel::shapeText(c.shape);
        EXPECT_EQ(t.label, QString::fromUtf8(c.label));
        EXPECT_EQ(t.glyph, QString::fromUtf8(c.glyph));
        EXPECT_EQ(t.noteGlyph, QString::fromUtf8(c.noteGlyph));
        EXPECT_EQ(t.noteStroke, c.noteStroke);
        EXPECT_FALSE(t.note.isEmpty());
    }
}

TEST(LookPanelView, ALookNameKeepsTwentyFourCharactersAndNeverHalfOfOne)
{
    EXPECT_EQ(LookPanelViewModel::clippedName(QString(30, QLatin1Char('a'))), QString(24, QLatin1Char('a')));
    EXPECT_EQ(LookPanelViewModel::clippedName(QStringLiteral("Launch video")), QStringLiteral("Launch video"));
    // A character outside the basic plane that would be cut in two is left out whole.
    const QString emoji = QString(23, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x8E\xAC");
    const QString clipped = LookPanelViewModel::clippedName(emoji);
    EXPECT_EQ(clipped, QString(23, QLatin1Char('b')));
}
