// kivo-test-needs: display
// The staged moment's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL),
// played by its choreographer on a clock the test moves beat by beat, and compared at the
// beats with tests/ui/recording/references. KIVO_WRITE_REFERENCES=1 redraws them.

#include "ui/recording/StagedMoment.h"
#include "ui/recording/StagedMomentStage.h"
#include "ui/recording/qml/RecordingViews.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <map>

using namespace Surfaces;
using namespace Surfaces::StagedMoment;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();
const QString kFolder = QStringLiteral("tests/ui/recording/references");

QQmlEngine& engine()
{
    static QQmlEngine* made = [] {
        auto* e = new QQmlEngine;
        RecordingViews::prepare(*e);
        return e;
    }();
    return *made;
}

// Runs the beats when the test says; the view's own animations run in real time.
class BeatClock final : public Clock
{
public:
    double now() const override { return now_; }
    void after(double seconds, std::function<void()> work) override
    {
        queue_.emplace(now_ + std::max(seconds, 0.0), std::move(work));
    }
    int every(double, std::function<void()>) override { return 1; }
    void stop(int) override { }
    void runTo(double t)
    {
        while (!queue_.empty() && queue_.begin()->first <= t + 1e-9) {
            auto node = queue_.extract(queue_.begin());
            now_ = node.key();
            node.mapped()();
        }
        now_ = t;
    }

private:
    double now_ = 0;
    std::multimap<double, std::function<void()>> queue_;
};

// A picture with something to recognise: a window's worth of stripes and a title bar.
QImage recordedPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(236, 236, 240));
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 10), QColor(40, 44, 52));
    for (int i = 0; i < 6; ++i)
        painter.fillRect(QRect(size.width() / 12, size.height() / 5 + i * size.height() / 9, size.width() * (5 + i % 3) / 10,
                             size.height() / 22),
            QColor(90 + 20 * i, 120, 200 - 15 * i));
    return picture;
}

QImage wallpaper()
{
    QImage picture(320, 200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, QColor(220, 120, 60));
    gradient.setColorAt(1, QColor(40, 60, 160));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

struct ViewMoment {
    std::shared_ptr<BeatClock> clock = std::make_shared<BeatClock>();
    StagedMomentStage stage { 1, false };
    kivo::test::ViewStage view { std::chrono::milliseconds(300) };
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<Choreographer> choreographer;
    std::vector<double> handedOver;

    explicit ViewMoment(bool withWallpaper)
    {
        Request request;
        request.screenFrame = QRectF(0, 0, 640, 400);
        request.sourceRect = QRectF(120, 80, 360, 240);
        request.lastFrame = recordedPicture(QSize(360, 240));
        if (withWallpaper)
            request.wallpaper = wallpaper();
        request.look.backdrop = KivoLook::Backdrop::dawn;
        request.previewArea = [] { return std::optional(QRectF(300, 40, 320, 180)); };
        request.onHandOver = [this](double t) { handedOver.push_back(t); };
        QQmlComponent component(&engine(), RecordingViews::url(QStringLiteral("StagedMomentView")));
        root.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({ { QStringLiteral("stage"), QVariant::fromValue<QObject*>(&stage) } })));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        view.window.setColor(QColor(58, 62, 70));
        view.window.resize(640, 400);
        if (root) {
            root->setParentItem(view.window.contentItem());
            root->setSize(QSizeF(640, 400));
        }
        choreographer = std::make_unique<Choreographer>(stage, request, Timeline::standard(), clock);
        view.show();
    }
    QQuickItem* find(const QString& name) const { return root ? kivo::test::ViewStage::findIn(root.get(), name) : nullptr; }
};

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
