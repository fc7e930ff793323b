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

#include "design/PrototypeSpring.h"

#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <cmath>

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

// A device's name takes the whole name area the title leaves it (236 wide, padded 6 on
// each side, 7 after the title) before it is cut, in either row.
TEST(RecordPanelView, ALongDeviceNameUsesTheWholeNameArea)
{
    Panel panel;
    const QString longName = QStringLiteral("Integrated Webcam with a very long vendor name: HD Pro Stream 1080p");
    auto cameras = std::make_shared<platform::devices::FakeVideoProvider>();
    cameras->setDevices({ { QStringLiteral("usb-1:long"), longName, platform::devices::CaptureDevice::Kind::camera,
        QStringLiteral("/dev/video0"), QStringLiteral("uvcvideo"), false } });
    platform::devices::VideoDevices::setCurrent(cameras);
    panel.defaults.set(QStringLiteral("cameraEnabled"), true);
    panel.model->refresh();
    ASSERT_EQ(panel.model->state().camName, std::optional(longName));
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    stage.settled();

    QQuickItem* area = stage.find("cameraRow_name");
    QQuickItem* line = stage.find("cameraRow_line");
    ASSERT_TRUE(area && line);
    ASSERT_GT(line->implicitWidth(), line->width()) << "the name is long enough to be cut";
    const QRectF lineBox = line->mapRectToItem(area, QRectF(0, 0, line->width(), line->height()));
    EXPECT_NEAR(area->width(), 236, 0.01);
    EXPECT_NEAR(lineBox.right(), 236 - 6, 0.5) << "the line ends at the name area's padding";
    EXPECT_GT(lineBox.left(), 6 + 7);
}

// The hint pill and the bar lie on the kit's material, each in its own shape, and the bar
// carries its faint white highlight along its top edge only.
TEST(RecordPanelView, TheHintLineAndTheBarLieOnTheMaterial)
{
    Panel panel;
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    stage.settled();
    const struct {
        const char* material;
        const char* shape;
        const char* fill;
        double radius;
    } rows[] = { { "hintMaterial", "hintPill", "hintPill", 16 }, { "barMaterial", "recordBar", "barFill", 22 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.material);
        QQuickItem* material = stage.find(row.material);
        QQuickItem* shape = stage.find(row.shape);
        ASSERT_TRUE(material && shape);
        EXPECT_TRUE(material->isVisible());
        EXPECT_EQ(material->mapRectToScene(QRectF(0, 0, material->width(), material->height())),
            shape->mapRectToScene(QRectF(0, 0, shape->width(), shape->height())));
        EXPECT_EQ(material->property("radius").toDouble(), row.radius);
        // Beneath the shape's fill: drawn first among its siblings.
        const auto siblings = material->parentItem()->childItems();
        QQuickItem* fill = stage.find(row.fill);
        ASSERT_NE(fill, nullptr);
        ASSERT_TRUE(siblings.contains(fill));
        EXPECT_LT(siblings.indexOf(material), siblings.indexOf(fill));
    }

    QQuickItem* highlight = stage.find("barHighlight");
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->height(), 2);
    EXPECT_TRUE(highlight->clip());
    EXPECT_EQ(highlight->width(), stage.find("recordBar")->width());
    ASSERT_EQ(highlight->childItems().size(), 1);
    QQuickItem* outline = highlight->childItems().first();
    EXPECT_EQ(outline->property("radius").toDouble(), 22);
    QObject* border = outline->property("border").value<QObject*>();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->property("width").toDouble(), 0.5);
    EXPECT_EQ(border->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.12));
}

// The panel opens in place of a first run that a Return finished, and that Return may
// still be held: its repeats do not record; a press of its own does.
TEST(RecordPanelView, TheRepeatsOfAHeldReturnDoNotRecord)
{
    Panel panel;
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    stage.settled();
    stage.root->forceActiveFocus();
    for (int i = 0; i < 5; ++i) {
        QKeyEvent repeatedUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(&stage.window, &repeatedUp);
        QKeyEvent repeatedDown(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(&stage.window, &repeatedDown);
    }
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(&stage.window, &up);
    EXPECT_TRUE(panel.recorded.empty());

    stage.stage.hold(Qt::Key_Return, QStringLiteral("\r"), 5);
    EXPECT_EQ(panel.recorded.size(), 1u);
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
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find("micRow_meter")->opacity() == 1; }, kEventCeiling));
    stage.click(stage.find("micRow_switch"));
    EXPECT_FALSE(panel.model->state().micOn);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find("bar0_lit") == nullptr; }));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find("micRow_meter")->opacity() == 0; }, kEventCeiling))
        << "the meter keeps its room, unseen";
    panel.model->setIsOpen(false);
    panel.model->syncMeter();
}

namespace
{

int ms(const DampedSpring& spring)
{
    return int(std::lround(spring.settlingSeconds() * 1000));
}

double prop(QObject* item, const char* name)
{
    return item->property(name).toDouble();
}

// Where an item's middle stands in the window, its transforms included.
QPointF middle(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

void mouse(QQuickWindow& window, QEvent::Type type, QPointF at)
{
    // A move carries no button of its own; it holds the left one while pressed.
    static bool down = false;
    if (type != QEvent::MouseMove)
        down = type == QEvent::MouseButtonPress;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, window.mapToGlobal(at), button, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

// The entrance replayed on each showing, the refusal shake and the coach, read on an
// animation clock moved by hand.
TEST(RecordPanelView, TheEntranceTheShakeAndTheCoachRunOnTheirSprings)
{
    Panel panel;
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    stage.settled();
    QQuickItem* root = stage.root.get();
    QQuickItem* bar = stage.find("recordBar");
    QQuickItem* hint = stage.find("hintLine");
    QQuickItem* coach = stage.find("coach");
    ASSERT_TRUE(bar && hint && coach);
    const QPointF barAt = middle(bar);
    const QPointF hintAt = middle(hint);

    kivo::test::SteppedAnimations clock;
    const DampedSpring sheet = PrototypeSpring::sheet();
    const DampedSpring hintSpring { 0.46, 0.84 };
    const DampedSpring bounce = PrototypeSpring::bounce();

    {
        SCOPED_TRACE("entrance");
        panel.model->addPresentation();
        EXPECT_EQ(bar->opacity(), 0) << "hidden at once";
        EXPECT_NEAR(bar->scale(), 0.96, 1e-6);
        EXPECT_NEAR(middle(bar).y() - barAt.y(), 16, 1e-3);
        EXPECT_NEAR(prop(bar, "blur"), 3, 1e-6);
        EXPECT_EQ(hint->opacity(), 0);
        EXPECT_NEAR(middle(hint).y() - hintAt.y(), 6, 1e-3);
        // Shown again a turn later: the bar springs in now, the hint line 0.16 s after.
        const auto expectBar = [&](int t) {
            const double p = sheet.eased(double(t) / ms(sheet));
            EXPECT_NEAR(prop(root, "barPresence"), p, 0.03) << t;
            EXPECT_NEAR(bar->opacity(), std::clamp(p, 0.0, 1.0), 0.03);
            EXPECT_NEAR(bar->scale(), 0.96 + 0.04 * p, 0.002);
            EXPECT_NEAR(middle(bar).y() - barAt.y(), 16 * (1 - p), 0.5);
            EXPECT_NEAR(prop(bar, "blur"), 3 * (1 - p), 0.1);
        };
        clock.step(100);
        expectBar(100);
        EXPECT_EQ(hint->opacity(), 0) << "the hint line waits 0.16 s";
        clock.step(50);
        expectBar(150);
        EXPECT_EQ(prop(root, "hintPresence"), 0);
        clock.step(10 + ms(hintSpring) / 4);
        const double h = hintSpring.eased(0.25);
        EXPECT_NEAR(prop(root, "hintPresence"), h, 0.03);
        EXPECT_NEAR(hint->opacity(), std::clamp(h, 0.0, 1.0), 0.03);
        EXPECT_NEAR(middle(hint).y() - hintAt.y(), 6 * (1 - h), 0.2);
        clock.run(ms(hintSpring));
        EXPECT_EQ(bar->opacity(), 1);
        EXPECT_EQ(prop(bar, "blur"), 0);
        EXPECT_FALSE(QQmlProperty::read(bar, QStringLiteral("layer.enabled")).toBool()) << "drawn as is once in";
        EXPECT_EQ(middle(hint), hintAt);
    }
    {
        SCOPED_TRACE("refusal shake");
        panel.granted = false;
        panel.model->refresh();
        clock.run(ms(sheet)); // the problem's hint line settles first
        const QPointF barAt = middle(bar);
        panel.model->record();
        ASSERT_EQ(panel.model->refusals(), 1);
        const double out = 6 * DampedSpring { 0.24, 0.3 }.value(0.12);
        const std::vector<std::pair<int, double>> times {
            { 60, 6 * DampedSpring { 0.24, 0.3 }.value(0.06) },
            { 120, out },
            { 220, out * (1 - DampedSpring { 0.3, 0.6 }.value(0.1)) },
            { 400, out * (1 - DampedSpring { 0.3, 0.6 }.value(0.28)) },
        };
        const QPointF at = middle(hint);
        int now = 0;
        for (const auto& [t, want] : times) {
            clock.step(t - now);
            now = t;
            EXPECT_NEAR(prop(root, "shake"), want, 1e-3) << t;
            EXPECT_NEAR(middle(hint).x() - at.x(), want, 1e-3) << "only the hint line moves";
            EXPECT_EQ(middle(bar).x(), barAt.x());
        }
        clock.run(ms(DampedSpring { 0.3, 0.6 }));
        EXPECT_EQ(prop(root, "shake"), 0);
    }
    {
        SCOPED_TRACE("coach");
        panel.model->setTip(QStringLiteral("Press Record to make your first kivo"));
        EXPECT_TRUE(coach->isVisible());
        const double room = prop(root, "coachRoom");
        EXPECT_GT(room, 12);
        clock.step(ms(bounce) / 4);
        double p = bounce.eased(0.25);
        EXPECT_NEAR(prop(coach, "presence"), p, 0.03);
        EXPECT_NEAR(coach->opacity(), std::clamp(p, 0.0, 1.0), 0.03);
        EXPECT_NEAR(coach->scale(), 0.94 + 0.06 * p, 0.002);
        EXPECT_NEAR(prop(root, "shownCoachRoom"), room * sheet.eased(double(ms(bounce) / 4) / ms(sheet)), 0.03 * room)
            << "the content makes room on the panel's spring";
        clock.run(std::max(ms(bounce), ms(sheet)));
        EXPECT_EQ(coach->opacity(), 1);
        EXPECT_EQ(prop(root, "shownCoachRoom"), room);
        const QPointF shown = middle(coach);
        const double tall = root->implicitHeight();

        panel.model->setTip(std::nullopt);
        EXPECT_TRUE(coach->isVisible()) << "it leaves on its spring";
        EXPECT_EQ(root->implicitHeight(), tall) << "the window keeps the room while the coach leaves";
        clock.step(ms(bounce) / 4);
        p = 1 - bounce.eased(0.25);
        EXPECT_NEAR(prop(coach, "presence"), p, 0.03);
        EXPECT_NEAR(coach->scale(), 0.94 + 0.06 * p, 0.002);
        EXPECT_NEAR(middle(coach).y() - shown.y(), 8 * (1 - p) - (room - prop(root, "shownCoachRoom")), 0.3)
            << "moving 8 down as the content moves up";
        clock.run(std::max(ms(bounce), ms(sheet)));
        EXPECT_FALSE(coach->isVisible());
        EXPECT_EQ(prop(root, "shownCoachRoom"), 0);
        EXPECT_EQ(root->implicitHeight(), tall - room) << "and gives it back once the content has moved";
    }
}

// Held controls shrink on the kit's press and spring back; a change of the panel's state
// (the Record button dimming, the microphone going off) runs on the panel's spring.
TEST(RecordPanelView, PressesAndStateChangesMoveOnTheKitsCurves)
{
    Panel panel;
    panel.granted = false; // a hint with a fix button
    panel.model->refresh();
    Stage stage("RecordPanelView", panel.properties());
    ASSERT_TRUE(stage.root);
    // This desktop may have no screen settings to open, and so no fix button: it is shown
    // by hand, only to be pressed.
    stage.find("hintFix")->setVisible(true);
    stage.settled();

    kivo::test::SteppedAnimations clock;
    const TimingCurve& in = PrototypeSpring::pressIn();
    const QEasingCurve inCurve = [&] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(in.c1, in.c2, QPointF(1, 1));
        return c;
    }();
    const DampedSpring release = PrototypeSpring::press();
    const int inMs = int(std::lround(in.seconds * 1000));

    struct Row {
        const char* pressed;
        const char* shrinks;
        double scale;
    };
    for (const Row& row : { Row { "closeButton", "closeDisc", 0.86 }, Row { "tile_area", "tile_area", 0.93 },
             Row { "recordButton", "recordButton", 0.95 }, Row { "hintFix", "hintFix", 0.94 } }) {
        SCOPED_TRACE(row.pressed);
        QQuickItem* pressed = stage.find(row.pressed);
        QQuickItem* shrinks = stage.find(row.shrinks);
        ASSERT_TRUE(pressed && shrinks);
        const QPointF at = middle(pressed);
        mouse(stage.window, QEvent::MouseMove, at);
        mouse(stage.window, QEvent::MouseButtonPress, at);
        clock.step(inMs / 2);
        EXPECT_NEAR(shrinks->scale(), 1 + (row.scale - 1) * inCurve.valueForProgress(double(inMs / 2) / inMs), 0.003);
        clock.run(inMs);
        EXPECT_NEAR(shrinks->scale(), row.scale, 1e-6);
        // Let go away from it, in the panel's empty corner: no click, only the spring back.
        mouse(stage.window, QEvent::MouseMove, QPointF(2, 2));
        mouse(stage.window, QEvent::MouseButtonRelease, QPointF(2, 2));
        clock.step(ms(release) / 4);
        EXPECT_NEAR(shrinks->scale(), row.scale + (1 - row.scale) * release.eased(0.25), 0.005);
        clock.run(ms(release));
        EXPECT_EQ(shrinks->scale(), 1);
    }
    EXPECT_EQ(panel.model->state().source, RecordSource::screen) << "nothing was clicked";
    EXPECT_TRUE(panel.recorded.empty());

    {
        SCOPED_TRACE("tile bounce");
        const DampedSpring bounce = PrototypeSpring::bounce();
        QQuickItem* icon = stage.find("tileIcon_screen");
        ASSERT_TRUE(icon);
        stage.click(stage.find("tile_screen")); // already chosen: it still bounces
        EXPECT_EQ(icon->scale(), 0.82) << "snapped small at once";
        clock.step(19);
        EXPECT_EQ(icon->scale(), 0.82);
        EXPECT_EQ(stage.root->property("bounced").toString(), QStringLiteral("screen"));
        clock.step(1); // 0.02 s on, the bounce is over and the icon springs back
        EXPECT_TRUE(stage.root->property("bounced").toString().isEmpty());
        clock.step(ms(bounce) / 4);
        EXPECT_NEAR(icon->scale(), 0.82 + 0.18 * bounce.eased(0.25), 0.005);
        clock.run(ms(bounce));
        EXPECT_EQ(icon->scale(), 1);
        clock.run(ms(PrototypeSpring::press())); // the tile's own press lets go
    }

    const DampedSpring sheet = PrototypeSpring::sheet();
    QQuickItem* record = stage.find("recordButton");
    QQuickItem* pill = stage.find("hintPill");
    ASSERT_TRUE(record && pill);
    const double wide = pill->width();
    panel.model->choose(RecordSource::iphone); // no device plugged in: Record dims
    ASSERT_FALSE(record->isEnabled());
    stage.settled(); // the new line is laid out; the clock stands still meanwhile
    const double narrow = pill->property("targetWidth").toDouble();
    ASSERT_NE(narrow, wide);
    clock.step(ms(sheet) / 4);
    const double e = sheet.eased(0.25);
    EXPECT_NEAR(record->opacity(), 1 - 0.6 * e, 0.02);
    EXPECT_NEAR(pill->width(), wide + (narrow - wide) * e, 0.03 * std::abs(narrow - wide) + 0.5);
    clock.run(ms(sheet));
    EXPECT_NEAR(record->opacity(), 0.4, 1e-6);
    EXPECT_EQ(pill->width(), narrow);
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

// A new number rolls in from above as the old one rolls down and out, on the view's
// spring; the first number a view is given just stands.
TEST(CountdownView, ANewNumberRollsInCountingDown)
{
    Stage stage("CountdownView", {}, QSize(320, 220));
    ASSERT_TRUE(stage.root);
    QQuickItem* root = stage.root.get();
    root->setProperty("total", 3);
    root->setProperty("number", 3);
    root->setProperty("progress", 1.0 / 3);
    QQuickItem* shown = stage.find("countdownNumber");
    QQuickItem* leaving = stage.find("countdownLeavingNumber");
    ASSERT_TRUE(shown && leaving);
    EXPECT_EQ(prop(root, "roll"), 1);
    EXPECT_FALSE(leaving->isVisible());
    const double place = shown->y();
    const double travel = shown->implicitHeight() / 2;

    kivo::test::SteppedAnimations clock;
    const DampedSpring spring = PrototypeSpring::bounce(); // 0.46, 0.56
    const DampedSpring ring = PrototypeSpring::snap(); // 0.3, 0.84
    struct Row {
        const char* name;
        std::function<void()> change;
        QString now, before;
    };
    const Row rows[] {
        { "3 to 2",
            [&] {
                root->setProperty("number", 2);
                root->setProperty("progress", 2.0 / 3);
            },
            "2", "3" },
        { "cancelled",
            [&] {
                root->setProperty("cancelled", true);
                root->setProperty("progress", 0.0);
            },
            "", "2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double fromProgress = prop(root, "shownProgress");
        row.change();
        EXPECT_EQ(shown->property("text").toString(), row.now);
        EXPECT_EQ(leaving->property("text").toString(), row.before);
        for (int t : { ms(spring) / 8, ms(spring) / 4 }) {
            clock.step(t - (t == ms(spring) / 8 ? 0 : ms(spring) / 8));
            const double r = spring.eased(double(t) / ms(spring));
            EXPECT_NEAR(prop(root, "roll"), r, 0.03) << t;
            EXPECT_NEAR(shown->y(), place - travel * (1 - prop(root, "roll")), 1e-3) << "in from above";
            EXPECT_NEAR(leaving->y(), place + travel * prop(root, "roll"), 1e-3) << "out downwards";
            EXPECT_NEAR(shown->opacity(), std::clamp(r, 0.0, 1.0), 0.03);
            EXPECT_NEAR(leaving->opacity(), std::clamp(1 - r, 0.0, 1.0), 0.03);
        }
        // The ring keeps its own, quicker spring.
        EXPECT_NEAR(prop(root, "shownProgress"),
            fromProgress + (prop(root, "progress") - fromProgress) * ring.eased(double(ms(spring) / 4) / ms(ring)),
            0.02);
        clock.run(ms(spring));
        EXPECT_EQ(prop(root, "roll"), 1);
        EXPECT_FALSE(leaving->isVisible());
        EXPECT_EQ(shown->y(), place);
    }
}

// The tray's stand-ins for the item's motion: the paused blink flips every 0.55 s while
// paused, and the live dot breathes in and out over 0.7 s each way, in eighths.
TEST(MenuBarItemMotion, ThePausedBlinkAndTheLiveBreath)
{
    using S = MenuBarItemState;
    kivo::test::SteppedAnimations clock;
    MenuBarItemMotion motion;
    int pictures = 0;
    QObject::connect(&motion, &MenuBarItemMotion::changed, [&] { ++pictures; });

    {
        SCOPED_TRACE("blink");
        motion.follow(S::recordingState(3));
        clock.run(1000);
        EXPECT_FALSE(motion.pulse()) << "no blink while recording";
        EXPECT_EQ(pictures, 0);
        motion.follow(S::pausedState(3));
        clock.run(549);
        EXPECT_FALSE(motion.pulse()) << "the first flip comes 0.55 s later";
        clock.step(2);
        EXPECT_TRUE(motion.pulse());
        motion.follow(S::pausedState(4)); // the clock moves on while paused: the blink keeps its beat
        clock.run(548);
        EXPECT_TRUE(motion.pulse());
        clock.step(2);
        EXPECT_FALSE(motion.pulse());
        clock.run(551);
        EXPECT_TRUE(motion.pulse());
        EXPECT_EQ(pictures, 3);
        motion.follow(S::recordingState(5));
        EXPECT_FALSE(motion.pulse()) << "leaving paused ends the blink with the flag off";
        clock.run(1200);
        EXPECT_FALSE(motion.pulse());
        EXPECT_EQ(pictures, 4);
    }
    {
        SCOPED_TRACE("breath");
        pictures = 0;
        const QEasingCurve easeInOut = [] {
            QEasingCurve c(QEasingCurve::BezierSpline);
            c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
            return c;
        }();
        motion.follow(S::liveState());
        const std::vector<std::pair<int, double>> times {
            { 175, easeInOut.valueForProgress(0.25) },
            { 350, 0.5 },
            { 700, 1.0 },
            { 1050, 0.5 },
            { 1225, easeInOut.valueForProgress(0.25) },
        };
        int now = 0;
        for (const auto& [t, want] : times) {
            clock.run(t - now, 25);
            now = t;
            EXPECT_NEAR(motion.breath(), want, 1e-3) << t;
            EXPECT_NEAR(motion.motion().breath, std::round(want * 8) / 8, 1e-9) << t;
        }
        clock.run(1400 - now, 25);
        EXPECT_NEAR(motion.breath(), 0, 1e-3);
        EXPECT_EQ(pictures, 16) << "a picture for each eighth, out and back";
        clock.run(700, 25);
        EXPECT_NEAR(motion.breath(), 1, 1e-3) << "and again, for as long as it is live";
        motion.follow(S::idleState());
        EXPECT_EQ(motion.breath(), 0) << "the dot is whole once the live pill goes";
        const int after = pictures;
        clock.run(700, 25);
        EXPECT_EQ(pictures, after);
    }
    {
        SCOPED_TRACE("pictures");
        constexpr int side = 44; // 2 pixels a point
        const QColor ink(245, 245, 247);
        const QImage whole = MenuBarItem::trayIcon(S::liveState(), false, side, ink, { false, 0 });
        const QImage dim = MenuBarItem::trayIcon(S::liveState(), false, side, ink, { false, 1 });
        EXPECT_GT(qGray(whole.pixel(22, 22)), 240);
        const QColor red = Kivo4Style::Palette::red();
        const QColor centre(dim.pixel(22, 22));
        EXPECT_NEAR(centre.red(), red.red() + 0.35 * (255 - red.red()), 2) << "the dot at 0.35";
        EXPECT_NEAR(centre.green(), red.green() + 0.35 * (255 - red.green()), 2);
        EXPECT_GT(qGray(whole.pixel(22 + 6, 22)), 240) << "inside the whole dot's 7 pixels";
        EXPECT_EQ(QColor(dim.pixel(22 + 6, 22)).rgb(), red.rgb()) << "outside the dot at 0.75";
        const QImage still = MenuBarItem::trayIcon(S::pausedState(3), false, side, ink, { false, 0 });
        const QImage blinked = MenuBarItem::trayIcon(S::pausedState(3), false, side, ink, { true, 0 });
        EXPECT_GT(qGray(still.pixel(40, 34)), 200) << "the paused ring";
        EXPECT_LT(qGray(blinked.pixel(40, 34)), 190) << "dimmed to 0.35 on the blink";
        EXPECT_EQ(MenuBarItem::trayIcon(S::recordingState(3), false, side, ink, { true, 1 }),
            MenuBarItem::trayIcon(S::recordingState(3), false, side, ink))
            << "recording has neither motion";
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
        { S::startingState(), false },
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
