// The stage's pictures compared with reference pictures in tests/stage/references.
// After an intended change, scripts/stage-references redraws them; look at each
// one before committing it.

#include "stage/Kivo4Backdrops.h"
#include "stage/Kivo4Pointer.h"
#include "stage/StageCompositor.h"
#include "stage/StageGeometry.h"
#include "stage/StagingEngineImages.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QDir>

#include <cmath>
#include <functional>

using namespace StagingEngine;
using kivo::test::matchesReference;

namespace
{

const QSizeF kCanvas(320, 180);

QImage filled(const QColor& colour)
{
    QImage image(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Lays `top` over `bottom`, both canvas-sized.
QImage over(QImage bottom, const QImage& top, double opacity = 1)
{
    QPainter p(&bottom);
    p.setOpacity(opacity);
    p.drawImage(0, 0, top);
    return bottom;
}

// A picture with shapes and hard edges, to see the scaling, anchoring and blur of
// picture backdrops.
QString writeTestPicture()
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor(240, 200, 80));
    QPainter p(&picture);
    p.fillRect(0, 60, 160, 60, QColor(40, 120, 200));
    p.fillRect(10, 10, 40, 40, QColor(200, 40, 60));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 160, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(110, 80), 30, 30);
    p.end();
    const QString path = kivo::test::freshFolder("reference pictures") + "/picture.png";
    EXPECT_TRUE(picture.save(path));
    return path;
}

StageSpec backed(const StageSpec::Backdrop& backdrop)
{
    StageSpec spec;
    spec.backdrop = backdrop;
    return spec;
}

// A dressed frame: a backdrop, a shadowed card with coloured bars on it.
QImage sampleFrame()
{
    const StageGeometry g(kCanvas, QSizeF(1920, 1080), StageSpec::fromJSON(QJsonObject {}).value(), false);
    QImage frame = backdropImage(backed(StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::cobalt)), kCanvas, {});
    frame = over(frame, shadowImage(g.screenRect, g.cornerRadius, 0.35, kCanvas));
    QImage card = filled(Qt::white);
    {
        QPainter p(&card);
        const QColor bars[] = { QColor(230, 80, 60), QColor(250, 190, 40), QColor(60, 170, 90), QColor(60, 110, 220) };
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(70 + i * 48, 60, 36, 60), bars[i]);
    }
    return blendWithMask(card, roundedMask(g.screenRect, g.cornerRadius, kCanvas), frame);
}

} // namespace

TEST(StageReferences, Backdrops)
{
    using Kind = StageSpec::Backdrop::Kind;
    const QString picture = writeTestPicture();
    const struct {
        const char* name;
        StageSpec::Backdrop backdrop;
        std::optional<QString> wallpaper;
    } cases[] = {
        { "backdrop-none", StageSpec::Backdrop::named(Kind::none), {} },
        { "backdrop-graphite", StageSpec::Backdrop::named(Kind::graphite), {} },
        { "backdrop-slate", StageSpec::Backdrop::named(Kind::slate), {} },
        { "backdrop-gradient", StageSpec::Backdrop::named(Kind::gradient), {} },
        { "backdrop-cobalt", StageSpec::Backdrop::named(Kind::cobalt), {} },
        { "backdrop-ocean", StageSpec::Backdrop::named(Kind::ocean), {} },
        { "backdrop-plum", StageSpec::Backdrop::named(Kind::plum), {} },
        { "backdrop-solid", StageSpec::Backdrop::solid("#3a7bd5"), {} },
        { "backdrop-duo", StageSpec::Backdrop::duo("ff7e5f", "2b5876"), {} },
        { "backdrop-image", StageSpec::Backdrop::image(picture, 0), {} },
        { "backdrop-image-blurred", StageSpec::Backdrop::image(picture, 12), {} },
        { "backdrop-wallpaper", StageSpec::Backdrop::named(Kind::wallpaper), picture },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(matchesReference(c.name, backdropImage(backed(c.backdrop), kCanvas, c.wallpaper)));
    for (const char* name : { "dawn", "lagoon", "meadow", "ember", "graphite", "paper" }) {
        const auto art = Kivo4Backdrops::art(QString::fromLatin1(name));
        ASSERT_TRUE(art);
        EXPECT_TRUE(matchesReference(QStringLiteral("art-") + name, *Kivo4Backdrops::image(*art, kCanvas)));
    }
}

TEST(StageReferences, ShadowsAndDeviceFrame)
{
    const QRectF card(60, 40, 200, 112.5);
    const QImage light = filled(QColor(236, 238, 242));
    const QImage white = filled(Qt::white);
    const QImage mask = roundedMask(card, 10, kCanvas);
    EXPECT_TRUE(
        matchesReference("shadow-plain", blendWithMask(white, mask, over(light, shadowImage(card, 10, 0.5, kCanvas)))));
    const StageSpec::CardLook look { 0.08, 0.03, 0.8, std::nullopt };
    EXPECT_TRUE(matchesReference("shadow-card",
        blendWithMask(white, mask, over(light, cardShadowImage(card, 10, look.shadowLayers(), kCanvas)))));

    const DeviceFrameGeometry g(kCanvas, QSizeF(1179, 2556), StageSpec {});
    QImage frame = over(*Kivo4Backdrops::image(*Kivo4Backdrops::art("paper"), kCanvas), bezelImage(g, kCanvas));
    frame = blendWithMask(filled(QColor(250, 250, 250)), roundedMask(g.screen, g.screenRadius, kCanvas), frame);
    EXPECT_TRUE(matchesReference("device-frame", over(frame, islandImage(g, kCanvas))));
}

TEST(StageReferences, PointersClicksSpotlightAndRing)
{
    QImage pointers = filled(QColor(200, 205, 215));
    {
        QPainter p(&pointers);
        p.drawImage(40, 40, cursorImage(3));
        const auto sprite = Kivo4Pointer::sprite(3);
        p.drawImage(170, 30, sprite.image);
    }
    EXPECT_TRUE(matchesReference("pointers", pointers));

    QImage clicks = filled(QColor(30, 34, 44));
    {
        QPainter p(&clicks);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const struct {
            ClickStyle style;
            ClickTint tint;
        } sprites[] = { { ClickStyle::ring, ClickTint::white }, { ClickStyle::pulse, ClickTint::cobalt },
            { ClickStyle::spotlight, ClickTint::amber }, { ClickStyle::highlight, ClickTint::magenta } };
        for (int i = 0; i < 4; ++i) {
            const auto sprite = clickLayer(sprites[i].style, sprites[i].tint, 30);
            ASSERT_TRUE(sprite);
            // Fresh clicks above, the same clicks later in their life below.
            for (const double age : { 0.0, 0.6 }) {
                const ClickLook look = clickAnim(sprites[i].style, age);
                const double side = 60 * look.grow;
                const QPointF centre(45 + i * 77, age == 0 ? 48 : 132);
                p.setOpacity(look.alpha);
                p.drawImage(QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)), *sprite);
            }
        }
    }
    EXPECT_TRUE(matchesReference("clicks", clicks));

    EXPECT_TRUE(matchesReference("spotlight", spotlight(sampleFrame(), QPointF(110, 110), kCanvas)));

    QImage rings = filled(QColor(60, 64, 72));
    {
        QPainter p(&rings);
        p.drawImage(30, 30, StageCompositor::bubbleRing(CameraShape::circle, 120));
        p.drawImage(170, 30, StageCompositor::bubbleRing(CameraShape::card, 120));
    }
    EXPECT_TRUE(matchesReference("bubble-rings", rings));
}

TEST(StageReferences, TransitionsAtTheirPhases)
{
    const QImage frame = sampleFrame();
    const QImage backdrop = *Kivo4Backdrops::image(*Kivo4Backdrops::art("dawn"), kCanvas);
    for (const auto kind : TransitionSpec::allKinds) {
        for (const double phase : { 0.0, 0.5, 1.0 }) {
            const QString name = QStringLiteral("transition-%1-%2").arg(rawValue(kind)).arg(int(phase * 10));
            EXPECT_TRUE(matchesReference(name,
                StageCompositor::applyTransition(EditPlan::TransitionPhase { kind, phase }, frame, kCanvas, backdrop)));
        }
    }
}
