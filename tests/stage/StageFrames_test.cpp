// Whole output frames of a fixture recording dressed in each look, compared with
// reference pictures in tests/stage/references (redrawn by scripts/stage-references;
// look at each one before committing it).

#include "stage/KivoCompositor.h"

#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <cmath>

using kivo::test::FixtureKivo;
using kivo::test::matchesReference;

namespace
{

const FixtureKivo& fixture()
{
    static const FixtureKivo kivo;
    return kivo;
}

// The fixture's recording: its pointer track and keys, made once per program.
const RawKivo& recording()
{
    static const RawKivo raw = [] {
        auto made = fixture().make(kivo::test::freshFolder("stage frames"));
        EXPECT_TRUE(made.has_value());
        return made.value_or(RawKivo {});
    }();
    return raw;
}

KeystrokeTrack keys()
{
    return KeystrokeTrack::read(recording().movieURL).value_or(KeystrokeTrack {});
}

QImage pictureAt(double t)
{
    return fixture().frame(int(std::lround(t * fixture().framesPerSecond)));
}

// A zoom onto the first click, fully in from 0.9 s to 1.6 s.
EditPlan zoomedPlan()
{
    EditPlan plan;
    ZoomBlock zoom;
    zoom.start = 0.9;
    zoom.end = 1.6;
    zoom.scale = 1.6;
    zoom.centerX = 0.4;
    zoom.centerY = 0.5;
    plan.zooms.push_back(zoom);
    return plan;
}

// A stand-in for a camera picture: a face-like drawing on a coloured ground.
QImage cameraPicture()
{
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(70, 130, 180));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(QPointF(80, 62), 34, 40);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(68, 55), 4, 4);
    p.drawEllipse(QPointF(92, 55), 4, 4);
    p.setBrush(QColor(200, 60, 60));
    p.drawRect(QRectF(20, 10, 16, 16)); // marks the picture's left, to see the mirror
    return image;
}

// A phone's screen: a status bar and a list.
QImage phonePicture()
{
    QImage image(390, 844, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 250));
    QPainter p(&image);
    p.fillRect(QRectF(0, 0, 390, 110), QColor(40, 110, 220));
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRectF(24, 150 + i * 80, 250 - (i * 37) % 120, 40), QColor(60, 60, 70));
    return image;
}

struct Shot {
    const char* name;
    KivoLook look;
    EditPlan plan;
    CaptionTrack captions;
    double t = 0;
    QSizeF canvas;
    bool camera = false;
};

QImage shoot(const Shot& shot, const CursorTrack& track, const QImage& picture)
{
    KivoCompositor compositor(shot.look, shot.plan, track, keys(), shot.captions, QSizeF(picture.size()), shot.canvas,
        recording().duration, std::nullopt);
    return compositor.frame(shot.t, picture, shot.camera ? cameraPicture() : QImage()).copy();
}

KivoLook lookOf(KivoLook::Shape shape)
{
    KivoLook look = KivoLook::standard;
    look.shape = shape;
    return look;
}

} // namespace

TEST(StageFrames, EachShapeAndOverlayOfTheStandardLook)
{
    const double click = FixtureKivo::kClicks[0];
    KivoLook spotlit = KivoLook::standard;
    spotlit.spotlight = true;
    spotlit.backdrop = KivoLook::Backdrop::lagoon;
    CaptionTrack twoLines;
    twoLines.lines.push_back({ QStringLiteral("Open the settings, then pick the folder where every new recording of "
                                              "this screen will be kept from now on"),
        0, 6 });
    KivoLook captioned = KivoLook::standard;
    captioned.captions = true;
    EditPlan fading;
    fading.fadeIn = TransitionSpec { TransitionSpec::Kind::dipToBackdrop, 1.0 };

    const Shot shots[] = {
        { "frame-landscape-zoom", KivoLook::standard, zoomedPlan(), {}, click + 0.15, { 320, 180 } },
        { "frame-landscape-spotlight", spotlit, {}, {}, 0.6, { 320, 180 } },
        { "frame-vertical", lookOf(KivoLook::Shape::vertical), zoomedPlan(), {}, click + 0.15, { 180, 320 } },
        { "frame-square", lookOf(KivoLook::Shape::square), {}, {}, click + 0.1, { 240, 240 } },
        { "frame-keycaps", KivoLook::standard, {}, {}, FixtureKivo::kShortcutAt + 0.4, { 480, 270 } },
        { "frame-caption-two-lines", captioned, {}, twoLines, 2.5, { 480, 270 } },
        { "frame-transition-dip", KivoLook::standard, fading, {}, 0.5, { 320, 180 } },
    };
    for (const auto& shot : shots)
        EXPECT_TRUE(matchesReference(shot.name, shoot(shot, recording().track, pictureAt(shot.t))));
}

TEST(StageFrames, CameraBubbleInEachCorner)
{
    for (const auto corner : KivoLook::allCorners) {
        KivoLook look = KivoLook::standard;
        look.cameraBubble = true;
        look.bubbleCorner = corner;
        EditPlan plan;
        plan.cameraMirror = corner == KivoLook::Corner::topRight;
        const Shot shot { "", look, plan, {}, 3.0, { 320, 180 }, true };
        EXPECT_TRUE(
            matchesReference("frame-bubble-" + rawValue(corner), shoot(shot, recording().track, pictureAt(shot.t))));
    }
}

TEST(StageFrames, PhoneRecordingInThePhoneShape)
{
    const QImage phone = phonePicture();
    EditPlan taps;
    taps.taps.push_back(TapMark { QUuid(), 0.9, 0.3, 0.4 });
    KivoLook look = lookOf(KivoLook::Shape::iPhone);
    look.spotlight = true;
    const Shot shots[] = {
        { "frame-iphone", look, taps, {}, 1.0, KivoCompositor::canvasFor(KivoLook::Shape::iPhone, 180) },
        { "frame-phone-landscape", lookOf(KivoLook::Shape::landscape), taps, {}, 1.0, { 320, 180 } },
    };
    for (const auto& shot : shots)
        EXPECT_TRUE(
            matchesReference(shot.name, shoot(shot, CursorTrack::deviceTrack(phone.width(), phone.height()), phone)));
}
