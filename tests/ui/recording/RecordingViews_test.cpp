// kivo-test-needs: display pulse
// The record panel, the countdown, the self-view bubble and the tray's pictures in real
// Qt Quick windows (Xvfb, Mesa's software OpenGL), compared with
// tests/ui/recording/references, and the panel's controls driven by events.
// KIVO_WRITE_REFERENCES=1 redraws the pictures; look at each one before committing it.

#include "capture/MicCapture.h"
#include "design/Kivo4Style.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "recording/ScreenGrant.h"
#include "ui/recording/CountdownView.h"
#include "ui/recording/MenuBarGlyph.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/recording/qml/RecordingViews.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using namespace Surfaces;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/recording/references");

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.recording-view-test-%1").arg(++next);
}

QQmlEngine& engine()
{
    static QQmlEngine* made = [] {
        auto* e = new QQmlEngine;
        RecordingViews::prepare(*e);
        return e;
    }();
    return *made;
}

// One view of the module in a frameless window on a dark ground, so shadows show.
class Stage
{
public:
    Stage(const QString& view, const QVariantMap& properties, QSize size = {})
        : stage(std::chrono::milliseconds(300))
    {
        QQmlComponent component(&engine(), RecordingViews::url(view));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        window.setColor(QColor(58, 62, 70));
        if (root) {
            root->setParentItem(window.contentItem());
            fit(size);
            QObject::connect(root.get(), &QQuickItem::implicitWidthChanged, &window, [this, size] { fit(size); });
            QObject::connect(root.get(), &QQuickItem::implicitHeightChanged, &window, [this, size] { fit(size); });
        }
        stage.show();
    }
    ~Stage()
    {
        window.hide();
        root.reset();
    }

    void fit(QSize size)
    {
        const QSize wanted = size.isEmpty() ? QSize(qCeil(root->implicitWidth()), qCeil(root->implicitHeight())) : size;
        window.resize(wanted);
        root->setSize(wanted);
    }

    QImage settled() { return stage.settled(); }

    // By object name, through the visual tree too: a repeater's items are not its QObject children.
    QQuickItem* find(const QString& name) const
    {
        return root ? kivo::test::ViewStage::findIn(root.get(), name) : nullptr;
    }

    void click(QQuickItem* item) { stage.click(item); }

    kivo::test::ViewStage stage;
    QQuickWindow& window = stage.window;
    std::unique_ptr<QQuickItem> root;
};

// A panel model on a fresh settings suite, with no camera and a world of the test's own.
struct Panel {
    platform::Defaults defaults { freshSuite() };
    ScreenGrant grant { true, defaults };
    bool granted = true;
    std::vector<CaptureSubject> recorded;
    std::vector<platform::screen::ShareableWindow> windows;
    std::unique_ptr<RecordPanelModel> model;

    Panel()
    {
        platform::devices::VideoDevices::setCurrent(std::make_shared<platform::devices::FakeVideoProvider>());
        RecordPanelModel::World world;
        world.screenPreflight = [this] { return granted; };
        world.shareableWindows
            = [this]() -> std::expected<std::vector<platform::screen::ShareableWindow>, QString> { return windows; };
        world.windowFrame = [](quint32) { return std::optional(QRectF(0, 0, 400, 300)); };
        world.record = [this](const CaptureSubject& subject) { recorded.push_back(subject); };
        model = std::make_unique<RecordPanelModel>(world, defaults, grant);
        // The meter's level moves with the sound: the pictures are drawn with the mic off.
        defaults.set(QStringLiteral("micEnabled"), false);
        model->refresh();
    }
    ~Panel() { platform::devices::VideoDevices::setCurrent(nullptr); }

    QVariantMap properties() { return { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get()) } }; }
};

} // namespace

TEST(RecordPanelView, EachSourceAndItsHint)
{
    Panel panel;
    panel.windows = { { 42, false, QRectF(0, 0, 800, 600), "Inbox", "Mail", 77 } };
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);

    struct Row {
        const char* picture;
        std::function<void()> arrange;
        QString glyph;
    };
    const std::vector<Row> rows {
        { "panel-screen", [] {}, "display" },
        { "panel-window-pick", [&] { panel.model->choose(RecordSource::window); }, "hand" },
        { "panel-window-picked", [&] { panel.model->pickWindow(42); }, "window" },
        { "panel-area", [&] { panel.model->choose(RecordSource::area); }, "area" },
        { "panel-area-set", [&] { panel.model->setArea(QRectF(0, 0, 1279.5, 719.4)); }, "area" },
        { "panel-iphone-missing", [&] { panel.model->choose(RecordSource::iphone); }, "iphone" },
        { "panel-screen-denied",
            [&] {
                panel.granted = false;
                panel.model->choose(RecordSource::screen);
                panel.model->refresh();
            },
            "warn" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        row.arrange();
        kivo::test::waitUntil([] { return false; }, 50); // the window list arrives a turn later
        const QImage picture = stage.settled();
        EXPECT_EQ(stage.find("hintGlyph")->property("glyph").toString(), row.glyph);
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, row.picture, picture));
    }
    // A problem keeps Record pressable, and pressing it explains.
    EXPECT_TRUE(stage.find("recordButton")->isEnabled());
    stage.click(stage.find("recordButton"));
    EXPECT_EQ(panel.model->refusals(), 1);
    EXPECT_TRUE(panel.recorded.empty());
}

TEST(RecordPanelView, TheCoachPointsAtRecordAndTheTilesChooseTheSource)
{
    Panel panel;
    panel.model->setTip(QStringLiteral("Press Record to make your first kivo"));
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "panel-coach", stage.settled()));

    for (const char* source : { "window", "area", "iphone", "screen" }) {
        stage.click(stage.find(QStringLiteral("tile_") + source));
        EXPECT_EQ(RecordSources::rawValue(panel.model->state().source), source);
    }
    // A window source with nothing picked: Record waits for a pick.
    stage.click(stage.find("tile_window"));
    stage.settled();
    EXPECT_FALSE(stage.find("recordButton")->isEnabled());
    stage.click(stage.find("recordButton"));
    EXPECT_EQ(panel.model->refusals(), 0);
    stage.click(stage.find("tile_screen"));
    stage.settled();
    stage.click(stage.find("recordButton"));
    ASSERT_EQ(panel.recorded.size(), 1u);
    EXPECT_EQ(panel.recorded[0].kind(), CaptureSubject::Kind::display);
}

TEST(RecordPanelView, TheMeterLightsWithTheMicrophone)
{
    KIVO_REQUIRE_SOUND_SERVER();
    Panel panel;
    panel.defaults.set(QStringLiteral("micEnabled"), true);
    MicCapture::setPreferredUID(QStringLiteral("sine"), panel.defaults);
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    panel.model->refresh();
    panel.model->setIsOpen(true);
    panel.model->syncMeter();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find("bar0_lit") != nullptr; }, kEventCeiling));
    EXPECT_EQ(stage.find("micRow_meter")->opacity(), 1);
    stage.click(stage.find("micRow_switch"));
    EXPECT_FALSE(panel.model->state().micOn);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find("bar0_lit") == nullptr; }));
    EXPECT_EQ(stage.find("micRow_meter")->opacity(), 0) << "the meter keeps its room, unseen";
    panel.model->setIsOpen(false);
    panel.model->syncMeter();
}

TEST(CountdownView, TheRingFillsAStepPerNumber)
{
    struct Row {
        CountdownView view;
        double progress;
    };
    const std::vector<Row> rows {
        { { 3, 3, false }, 1.0 / 3 },
        { { 2, 3, false }, 2.0 / 3 },
        { { 1, 3, false }, 1.0 },
        { { 5, 5, false }, 1.0 / 5 },
        { { 2, 0, false }, 1.0 },
        { { 2, -4, false }, 1.0 },
        { { 3, 3, true }, 0.0 },
        { { 7, 3, false }, 0.0 },
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(row.view.progress(), row.progress) << row.view.number << "/" << row.view.total;
    EXPECT_EQ(CountdownView::waitingLine, "Recording in a moment · esc cancels");
}

TEST(CountdownView, CountingAndCancelled)
{
    Stage stage("CountdownView", {}, QSize(320, 220));
    ASSERT_TRUE(stage.root);
    for (const CountdownView& face :
        { CountdownView { 3, 3, false }, CountdownView { 1, 3, false }, CountdownView { 2, 3, true } }) {
        stage.root->setProperty("number", face.number);
        stage.root->setProperty("total", face.total);
        stage.root->setProperty("cancelled", face.cancelled);
        stage.root->setProperty("progress", face.progress());
        const QString name = face.cancelled ? QStringLiteral("countdown-cancelled")
                                            : QStringLiteral("countdown-%1-of-%2").arg(face.number).arg(face.total);
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, name, stage.settled()));
        EXPECT_EQ(stage.find("countdownNumber")->property("text").toString(),
            face.cancelled ? QString() : QString::number(face.number));
    }
}

TEST(SelfViewBubbleView, ASentenceWhileThereIsNoPicture)
{
    Panel panel;
    Stage stage("SelfViewBubbleView", panel.properties(), QSize(200, 220));
    ASSERT_TRUE(stage.root);
    EXPECT_EQ(stage.find("selfViewSentence")->property("text").toString(), "Turning the camera on");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "selfview-turning-on", stage.settled()));
    panel.defaults.set(QStringLiteral("cameraEnabled"), true);
    panel.model->refresh();
    panel.model->setIsOpen(true);
    panel.model->syncSelfView(); // no camera here
    EXPECT_EQ(stage.find("selfViewSentence")->property("text").toString(), RecordPanelModel::kNoCamera);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "selfview-no-camera", stage.settled()));
}

TEST(MenuBarGlyph, EachStateIsDrawnOnceAndKept)
{
    using State = MenuBarGlyph::State;
    const QImage& rolling = MenuBarGlyph::image(State::rolling);
    EXPECT_EQ(rolling.size(), QSize(18, 16));
    EXPECT_EQ(&MenuBarGlyph::image(State::rolling), &rolling) << "served from the cache";
    EXPECT_EQ(MenuBarGlyph::image(State::staging), rolling) << "the same picture";
    EXPECT_NE(&MenuBarGlyph::image(State::staging), &rolling) << "cached as two images";
    EXPECT_NE(MenuBarGlyph::image(State::idle), MenuBarGlyph::image(State::paused));
    // The mark's ring is open in the middle when idle; the rolling dot is filled.
    EXPECT_EQ(qAlpha(MenuBarGlyph::image(State::idle, 4).pixel(int(15.5 * 4), int(13 * 4))), 0);
    EXPECT_GT(qAlpha(MenuBarGlyph::image(State::rolling, 4).pixel(int(15.5 * 4), int(13 * 4))), 200);
    // The paused bar stands in the ring's middle.
    EXPECT_GT(qAlpha(MenuBarGlyph::image(State::paused, 4).pixel(int(15.5 * 4), int(13 * 4))), 200);
}

TEST(MenuBarGlyph, TheTrayPictureOfEveryState)
{
    using S = MenuBarItemState;
    const std::vector<std::pair<S, bool>> states {
        { S::idleState(), false },
        { S::idleState(), true },
        { S::countdownState(3), false },
        { S::startingState(false), false },
        { S::recordingState(12.4), false },
        { S::pausedState(12.4), false },
        { S::finishingState(0.5), false },
        { S::failedState("Kivo stopped."), false },
        { S::liveState(), false },
    };
    constexpr int side = 44;
    QImage strip(int(states.size()) * (side + 8) + 8, side + 16, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(40, 40, 44));
    QPainter p(&strip);
    for (size_t i = 0; i < states.size(); ++i)
        p.drawImage(QPoint(8 + int(i) * (side + 8), 8),
            MenuBarItem::trayIcon(states[i].first, states[i].second, side, QColor(245, 245, 247)));
    p.end();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "tray-glyphs", strip));
    // Paused reads apart from rolling: the ring of its mark stands where rolling is red.
    const QImage rollingIcon = MenuBarItem::trayIcon(S::recordingState(3), false, side, QColor(245, 245, 247));
    const QImage pausedIcon = MenuBarItem::trayIcon(S::pausedState(3), false, side, QColor(245, 245, 247));
    EXPECT_EQ(QColor(rollingIcon.pixel(40, 34)).rgb(), Kivo4Style::Palette::red().rgb());
    EXPECT_GT(qGray(pausedIcon.pixel(40, 34)), 200) << "the paused ring";
    EXPECT_TRUE(MenuBarItem::onRed(S::recordingState(1)));
    EXPECT_TRUE(MenuBarItem::onRed(S::pausedState(1)));
    EXPECT_FALSE(MenuBarItem::onRed(S::countdownState(1)));
    EXPECT_EQ(MenuBarItem::glyphState(S::finishingState(0.2)), MenuBarGlyph::State::staging);
    EXPECT_EQ(MenuBarItem::glyphState(S::countdownState(2)), MenuBarGlyph::State::rolling);
    EXPECT_EQ(MenuBarItem::glyphState(S::failedState("x")), MenuBarGlyph::State::idle);
}
