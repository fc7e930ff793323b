// The editor's preview and pane geometry as tables of rectangles.

#include "ui/editor/CaptionsList.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PreviewLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

KivoLook bareLook(KivoLook::Shape shape)
{
    KivoLook look;
    look.shape = shape;
    look.padding = 0;
    return look;
}

PreviewLayout layout(
    QRectF area, KivoLook::Shape shape, QSizeF source = {}, KivoLook look = bareLook(KivoLook::Shape::landscape))
{
    look.shape = shape;
    return PreviewLayout(area, shape, source, look, false);
}

void expectRect(const QRectF& got, const QRectF& want, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x(), want.x(), 1e-6);
    EXPECT_NEAR(got.y(), want.y(), 1e-6);
    EXPECT_NEAR(got.width(), want.width(), 1e-6);
    EXPECT_NEAR(got.height(), want.height(), 1e-6);
}

} // namespace

TEST(PreviewLayout, SlotsAndOverlayUnits)
{
    struct Case {
        const char* name;
        QRectF area;
        KivoLook::Shape shape;
        QRectF slot;
        double unit;
    };
    const Case cases[] = {
        { "landscape fills a 16:9 area", { 0, 0, 1600, 900 }, KivoLook::Shape::landscape, { 0, 0, 1600, 900 }, 2 },
        { "vertical stands in the middle", { 0, 0, 1600, 900 }, KivoLook::Shape::vertical, { 546.875, 0, 506.25, 900 },
            1.6875 },
        { "square in a tall area", { 10, 20, 300, 500 }, KivoLook::Shape::square, { 10, 120, 300, 300 }, 300.0 / 450 },
        { "the phone shape is 9:16 at factor 1", { 0, 0, 1600, 900 }, KivoLook::Shape::iPhone,
            { 546.875, 0, 506.25, 900 }, 506.25 / 450 },
        { "an empty area is its own slot", { 5, 5, 0, 0 }, KivoLook::Shape::landscape, { 5, 5, 0, 0 }, 0 },
        { "a negative area too", { 5, 5, -10, 40 }, KivoLook::Shape::square, { 5, 5, -10, 40 }, 0 },
    };
    for (const Case& c : cases) {
        const PreviewLayout p = layout(c.area, c.shape);
        expectRect(p.slot(), c.slot, c.name);
        EXPECT_NEAR(p.overlayUnit(), c.unit, 1e-9) << c.name;
    }
}

TEST(PreviewLayout, ContentIsTheRecordedPictureInsideTheSlot)
{
    struct Case {
        const char* name;
        KivoLook::Shape shape;
        QSizeF source;
        double padding;
        QRectF content;
    };
    const Case cases[] = {
        { "no padding: the whole slot", KivoLook::Shape::landscape, { 1920, 1080 }, 0, { 0, 0, 1600, 900 } },
        { "a square movie keeps its aspect", KivoLook::Shape::landscape, { 1080, 1080 }, 0, { 350, 0, 900, 900 } },
        { "unknown source: the canvas aspect", KivoLook::Shape::landscape, {}, 0, { 0, 0, 1600, 900 } },
    };
    for (const Case& c : cases) {
        KivoLook look = bareLook(c.shape);
        look.padding = c.padding;
        expectRect(layout({ 0, 0, 1600, 900 }, c.shape, c.source, look).content(), c.content, c.name);
    }
    // With padding the picture shrinks about the slot's centre and keeps the movie's aspect.
    KivoLook padded = bareLook(KivoLook::Shape::landscape);
    padded.padding = 0.5;
    const QRectF inside = layout({ 100, 50, 1600, 900 }, KivoLook::Shape::landscape, { 1920, 1080 }, padded).content();
    EXPECT_LT(inside.width(), 1600);
    EXPECT_NEAR(inside.width() / inside.height(), 16.0 / 9.0, 1e-3);
    EXPECT_NEAR(inside.center().x(), 900, 1);
    EXPECT_NEAR(inside.center().y(), 500, 1);
}

TEST(PreviewLayout, DragsInPictureUnits)
{
    const PreviewLayout p = layout({ 0, 0, 1600, 900 }, KivoLook::Shape::landscape, { 1920, 1080 });
    struct Case {
        double zoom;
        QPointF delta;
    };
    const Case cases[] = { { 1, { 0.1, 0.2 } }, { 2, { 0.05, 0.1 } }, { 0, { 0.1, 0.2 } }, { -3, { 0.1, 0.2 } },
        { kNaN, { 0.1, 0.2 } }, { kInf, { 0.1, 0.2 } } };
    for (const Case& c : cases) {
        const QPointF d = p.unitDelta({ 160, 180 }, c.zoom);
        EXPECT_NEAR(d.x(), c.delta.x(), 1e-12) << c.zoom;
        EXPECT_NEAR(d.y(), c.delta.y(), 1e-12) << c.zoom;
    }
    EXPECT_EQ(layout({ 0, 0, 0, 0 }, KivoLook::Shape::landscape).unitDelta({ 10, 10 }, 1), QPointF(0, 0));
}

TEST(PreviewLayout, AimFrames)
{
    const PreviewLayout vertical = layout({ 0, 0, 1600, 900 }, KivoLook::Shape::vertical, { 1080, 1920 });
    const QRectF c = vertical.content();
    struct Case {
        const char* name;
        double x, y, level;
        QRectF frame;
    };
    const Case verticalCases[] = {
        { "level 1 covers the content", 0.5, 0.5, 1, c },
        { "below 1 counts as 1", 0.2, 0.7, 0.5, c },
        { "not finite counts as 1", 0.5, 0.5, kNaN, c },
        { "bottom-right quarter", 1, 1, 2, { c.center(), c.size() / 2 } },
        { "top-left clamped in", -1, -1, 2, { c.topLeft(), c.size() / 2 } },
        { "centred", 0.5, 0.5, 2, { c.x() + c.width() / 4, c.y() + c.height() / 4, c.width() / 2, c.height() / 2 } },
    };
    for (const Case& k : verticalCases)
        expectRect(vertical.aimFrame(k.x, k.y, k.level), k.frame, k.name);

    // On the other shapes the stage's own zoom camera decides; with no padding the
    // card is the whole canvas, so a centred zoom of 2 shows the middle half.
    const PreviewLayout wide = layout({ 0, 0, 1600, 900 }, KivoLook::Shape::landscape, { 1920, 1080 });
    expectRect(wide.aimFrame(0.5, 0.5, 1), { 0, 0, 1600, 900 }, "landscape level 1");
    expectRect(wide.aimFrame(0.5, 0.5, 2), { 400, 225, 800, 450 }, "landscape centred level 2");
    const QRectF corner = wide.aimFrame(1, 1, 2);
    EXPECT_NEAR(corner.width(), 800, 1e-6);
    EXPECT_NEAR(corner.bottom(), 900, 1e-6) << "a zoom at the bottom shows the bottom edge, not the top";
    EXPECT_NEAR(corner.right(), 1600, 1e-6);
}

TEST(PreviewLayout, OntoTheZoomedPicture)
{
    const PreviewLayout p = layout({ 0, 0, 1600, 900 }, KivoLook::Shape::landscape);
    const QRectF box(100, 100, 100, 100);
    EXPECT_EQ(p.onPicture(box, std::nullopt), box);
    EXPECT_EQ(p.onPicture(box, PreviewLayout::Camera { QTransform(), { 1600, 900 } }), box);
    EXPECT_EQ(p.onPicture(box, PreviewLayout::Camera { QTransform::fromScale(2, 2), { 0, 900 } }), box);
    EXPECT_EQ(layout({}, KivoLook::Shape::landscape)
                  .onPicture(box, PreviewLayout::Camera { QTransform::fromScale(2, 2), { 1600, 900 } }),
        box);
    // Doubled about the canvas's bottom-left corner (y up): a box near the top of the
    // view moves right and up, off the top.
    expectRect(p.onPicture(box, PreviewLayout::Camera { QTransform::fromScale(2, 2), { 1600, 900 } }),
        { 200, -700, 200, 200 }, "doubled");
    // The same camera on a half-size canvas maps the same way: units follow the canvas.
    expectRect(p.onPicture(box, PreviewLayout::Camera { QTransform::fromScale(2, 2), { 800, 450 } }),
        { 200, -700, 200, 200 }, "half-size canvas");
}

TEST(PreviewLayout, CaptionBandSitsNearTheSlotBottom)
{
    const PreviewLayout p = layout({ 100, 50, 1600, 900 }, KivoLook::Shape::landscape);
    EXPECT_FALSE(p.captionBand({}).has_value());
    EXPECT_FALSE(p.captionBand({ QStringLiteral("   ") }).has_value());
    EXPECT_FALSE(layout({}, KivoLook::Shape::landscape).captionBand({ QStringLiteral("Hello") }).has_value());
    const auto one = p.captionBand({ QStringLiteral("Hello there") });
    ASSERT_TRUE(one.has_value());
    const QRectF slot = p.slot();
    EXPECT_TRUE(slot.contains(*one));
    // The stack stands 22 units above the bottom of the picture (the canvas is y up).
    EXPECT_NEAR(one->bottom(), slot.bottom() - 22 * p.overlayUnit(), 1);
    const auto two = p.captionBand({ QStringLiteral("Hello there"), QStringLiteral("  "),
        QStringLiteral("A much longer line of words that still fits") });
    ASSERT_TRUE(two.has_value());
    EXPECT_TRUE(two->contains(*one));
}

TEST(EditorLayout, PlacesThePaneParts)
{
    const EditorLayout pane { { 1216, 760 } };
    EXPECT_EQ(pane.preview(), QRectF(24, 62, 864, 486));
    EXPECT_EQ(pane.stripOrigin(), QPointF(24, 600));
    EXPECT_EQ(pane.captionsPopoverLeading(), 250);
    EXPECT_EQ(pane.voiceoverHUD(), QRectF(154, 470, 604, 0));
    EXPECT_EQ((EditorLayout { { 10, 10 } }.preview()), QRectF(24, 62, 1, 1));
}

// The band under the preview holds the transport row, a strip of up to two rail rows and
// the summary line or the object bar as laid out; a taller strip or footer takes its
// room from the preview, never from the footer.
TEST(EditorLayout, ThePreviewGivesRoomToATallStripAndFooter)
{
    struct Case {
        double strip;
        double footer;
        double previewHeight; // of a 1216 x 760 pane
    };
    const auto strip = [](int rows) { return rows * 22.0 + 2 + 5 + 60; };
    for (const Case& c : {
             Case { strip(1), 17, 486 }, // the summary alone
             Case { strip(2), 17, 486 },
             Case { strip(1), 38, 486 }, // a warning over the summary
             Case { strip(2), 38, 478 },
             Case { strip(3), 17, 464 }, // the object bar's 30 points count
             Case { strip(5), 38, 412 },
             Case { strip(1), 500, 458 }, // the footer asks for 80 at most
             Case { 2000, 17, 1 },
             Case { std::nan(""), std::nan(""), 486 },
             Case { -5, -5, 486 },
         }) {
        SCOPED_TRACE(testing::Message() << c.strip << " " << c.footer);
        const EditorLayout pane { { 1216, 760 }, c.strip, c.footer };
        EXPECT_EQ(pane.preview(), QRectF(24, 62, 864, c.previewHeight));
        EXPECT_EQ(pane.stripOrigin().y(), 62 + c.previewHeight + 52);
        if (c.previewHeight > 1 && std::isfinite(c.strip) && c.strip > 0) {
            const double footerTop = 760 - 16 - std::max(std::clamp(c.footer, 0.0, 80.0), 30.0);
            EXPECT_GE(footerTop, pane.stripOrigin().y() + c.strip + 3 - 1e-9);
        }
    }
}

TEST(EditorLayout, CaptionsListStaysOffTheCaptionBand)
{
    const double floor = std::min(CaptionsList::minimumHeight(), 300.0);
    ASSERT_GT(floor, 36.2 + 12);
    struct Case {
        const char* name;
        QSizeF size;
        double natural;
        std::optional<QRectF> band;
        QRectF frame;
    };
    const Case cases[] = {
        { "on the preview's bottom edge", { 1216, 760 }, 200, std::nullopt, { 250, 348, 440, 200 } },
        { "a band elsewhere is ignored", { 1216, 760 }, 200, QRectF(700, 70, 100, 20), { 250, 348, 440, 200 } },
        { "an empty band is ignored", { 1216, 760 }, 200, QRectF(300, 500, 0, 30), { 250, 348, 440, 200 } },
        { "at most 300 high", { 1216, 760 }, 1000, std::nullopt, { 250, 248, 440, 300 } },
        { "not finite: the floor", { 1216, 760 }, kNaN, std::nullopt, { 250, 548 - floor, 440, floor } },
        { "never below the floor", { 1216, 760 }, 1, std::nullopt, { 250, 548 - floor, 440, floor } },
        { "above a band at the bottom", { 1216, 760 }, 200, QRectF(300, 500, 400, 30), { 250, 290, 440, 200 } },
        { "above, squeezed to the room", { 1216, 760 }, 300, QRectF(300, 300, 400, 30), { 250, 72, 440, 218 } },
        { "below a tall band near the top", { 1216, 760 }, 200, QRectF(300, 150, 400, 200), { 250, 360, 440, 178 } },
        { "under the preview when the band fills it", { 1216, 760 }, 200, QRectF(24, 62, 864, 486),
            { 250, 558, 440, 192 } },
        { "a narrow pane keeps 10 from the side", { 400, 760 }, 200, std::nullopt, { 10, 348, 440, 200 } },
    };
    for (const Case& c : cases) {
        const EditorLayout l { c.size };
        expectRect(l.captionsPopoverFrame(c.natural, c.band), c.frame, c.name);
    }
}
