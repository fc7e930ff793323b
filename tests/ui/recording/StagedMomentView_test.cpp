// kivo-test-needs: display
// The staged moment's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL),
// played by its choreographer on a clock the test moves beat by beat, and compared at the
// beats with tests/ui/recording/references. KIVO_WRITE_REFERENCES=1 redraws them.

#include "StagedMomentViewRig.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

using namespace staged_moment_test;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();
const QString kFolder = QStringLiteral("tests/ui/recording/references");

} // namespace

TEST(StagedMomentView, TheBeatsOnScreen)
{
    ASSERT_TRUE(kSoftwareGL);
    ViewMoment moment(true);
    ASSERT_TRUE(moment.root);
    moment.choreographer->planReady(QStringLiteral("Trimmed the ends \u00B7 2 zooms \u00B7 Sped up 1 pause"));
    moment.choreographer->start();

    // Landed: the card dressed on the backdrop, the desktop picture faded away.
    moment.clock->runTo(0.4);
    const QImage landed = moment.view.settled();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, QStringLiteral("staged-moment-landed"), landed));
    QQuickItem* card = moment.find(QStringLiteral("card"));
    ASSERT_TRUE(card);
    const CardLayout expected = moment.choreographer->geometry().card(QSizeF(640, 400), KivoLook(), 1.0);
    EXPECT_NEAR(card->width(), expected.frame.width(), 0.5);
    EXPECT_NEAR(card->x(), expected.frame.x(), 0.5);

    // The summary pill, its headline bold and its items after dots.
    moment.clock->runTo(1.4);
    const QImage pill = moment.view.settled();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, QStringLiteral("staged-moment-pill"), pill));
    QQuickItem* pillItem = moment.find(QStringLiteral("pill"));
    ASSERT_TRUE(pillItem);
    EXPECT_DOUBLE_EQ(pillItem->opacity(), 1);
    EXPECT_EQ(pillItem->y(), 400 - 40 - 50);

    // Settled into the editor's preview slot with rounded corners; the pill gone.
    moment.clock->runTo(5.3);
    const QImage settled = moment.view.settled();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, QStringLiteral("staged-moment-settled"), settled));
    QQuickItem* frame = moment.find(QStringLiteral("frame"));
    ASSERT_TRUE(frame);
    const QRectF slot = *moment.choreographer->slot();
    EXPECT_NEAR(frame->x(), slot.x(), 0.5);
    EXPECT_NEAR(frame->width(), slot.width(), 0.5);
    EXPECT_DOUBLE_EQ(pillItem->opacity(), 0);
    moment.clock->runTo(7);
    EXPECT_EQ(moment.handedOver.size(), 1u);
}

TEST(StagedMomentView, WithoutADesktopPictureNothingLiesUnderTheMoment)
{
    ASSERT_TRUE(kSoftwareGL);
    ViewMoment moment(false);
    ASSERT_TRUE(moment.root);
    QQuickItem* under = moment.find(QStringLiteral("under"));
    ASSERT_TRUE(under);
    moment.choreographer->start();
    moment.clock->runTo(0.1);
    moment.view.settled();
    EXPECT_FALSE(under->isVisible()) << "no desktop picture, no layer under the moment";
    QQuickItem* backdrop = moment.find(QStringLiteral("backdrop"));
    ASSERT_TRUE(backdrop);
    EXPECT_DOUBLE_EQ(backdrop->opacity(), 1);
}

TEST(StagedMomentView, TheDesktopPictureUnderIsBlurredAndDarkened)
{
    // Sharp black and white halves: blurred they meet in greys, darkened none is white.
    QImage halves(400, 200, QImage::Format_RGB32);
    halves.fill(Qt::white);
    QPainter(&halves).fillRect(QRect(0, 0, 200, 200), Qt::black);
    const QImage under = StagedMomentStage::underPicture(halves, QSizeF(400, 200));
    ASSERT_FALSE(under.isNull());
    EXPECT_LE(std::max(under.width(), under.height()), 480);
    const int y = under.height() / 2;
    const int middle = under.width() / 2;
    EXPECT_GT(qGray(under.pixel(middle, y)), 40);
    EXPECT_LT(qGray(under.pixel(middle, y)), 150);
    EXPECT_LE(qGray(under.pixel(under.width() - 1, y)), int(255 * 0.72) + 1);
    EXPECT_GE(qGray(under.pixel(under.width() - 1, y)), int(255 * 0.72) - 3);
    EXPECT_TRUE(StagedMomentStage::underPicture(QImage(), QSizeF(400, 200)).isNull());
}

// The rewind's soft card: half the size, a sharp edge spread into greys over a few pixels,
// flat colour kept; nothing for no picture.
TEST(StagedMomentView, TheRewindsSoftCardIsTheLastFrameSoftened)
{
    QImage halves(400, 200, QImage::Format_RGB32);
    halves.fill(qRgb(200, 40, 90));
    QPainter(&halves).fillRect(QRect(0, 0, 200, 200), Qt::black);
    const QImage soft = StagedMomentStage::softPicture(halves);
    ASSERT_EQ(soft.size(), QSize(200, 100));
    const int y = 50;
    EXPECT_EQ(soft.pixel(20, y), qRgb(0, 0, 0));
    EXPECT_EQ(soft.pixel(180, y), qRgb(200, 40, 90));
    // The edge falls between columns 99 and 100: the two beside it are mixed.
    for (int x : { 99, 100 }) {
        SCOPED_TRACE(x);
        EXPECT_GT(qRed(soft.pixel(x, y)), 20);
        EXPECT_LT(qRed(soft.pixel(x, y)), 180);
    }
    EXPECT_TRUE(StagedMomentStage::softPicture(QImage()).isNull());
    EXPECT_EQ(StagedMomentStage::softPicture(QImage(1, 1, QImage::Format_RGB32)).size(), QSize(1, 1));
}

// Pictures painted ahead on a worker are what the moment shows, but only for the screen
// they were painted for; the moment paints its own otherwise, as the worker would have.
TEST(StagedMomentView, PicturesPaintedAheadAreTakenOnlyForTheirScreen)
{
    KivoLook look;
    look.backdrop = KivoLook::Backdrop::dawn;
    const QSizeF screen(640, 400);
    const PaintedAhead ahead
        = StagedMomentStage::paintAhead(screen, look, wallpaper(), recordedPicture(QSize(640, 400)));
    ASSERT_EQ(ahead.backdrop.size(), QSize(640, 400));
    ASSERT_FALSE(ahead.under.isNull());
    ASSERT_FALSE(ahead.softCard.isNull());
    // Marked, so that a picture taken from them is told from one painted anew.
    PaintedAhead marked = ahead;
    marked.backdrop.setPixel(0, 0, qRgb(1, 2, 3));
    marked.under.setPixel(0, 0, qRgb(1, 2, 3));
    marked.softCard.setPixel(0, 0, qRgb(1, 2, 3));
    struct Case {
        const char* name;
        QSizeF paintedFor;
        bool empty;
        bool taken;
    };
    const Case cases[] = {
        { "the same screen", screen, false, true },
        { "another screen", QSizeF(800, 600), false, false },
        { "nothing painted", screen, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagedMomentStage stage(1, false);
        Request request;
        request.screenFrame = QRectF(QPointF(0, 0), screen);
        request.sourceRect = request.screenFrame;
        request.lastFrame = recordedPicture(QSize(640, 400));
        request.wallpaper = wallpaper();
        request.look = look;
        if (!c.empty) {
            request.painted = marked;
            request.painted.screen = c.paintedFor;
        }
        stage.build(Geometry::from(request), request);
        const QImage backdrop = stage.backdropFrames()->latest().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage under = stage.underFrames()->latest().convertToFormat(QImage::Format_RGB32);
        const QImage soft = stage.softCardFrames()->latest().convertToFormat(QImage::Format_RGB32);
        if (c.taken) {
            EXPECT_EQ(backdrop, marked.backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied));
            EXPECT_EQ(under, marked.under.convertToFormat(QImage::Format_RGB32));
        } else {
            EXPECT_EQ(backdrop, ahead.backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied));
            EXPECT_EQ(under, ahead.under.convertToFormat(QImage::Format_RGB32));
        }
        // The soft card is of the last frame, wherever the screen was.
        EXPECT_EQ(soft, (c.empty ? ahead.softCard : marked.softCard).convertToFormat(QImage::Format_RGB32));
    }
}
