// kivo-test-needs: display
// The live bar's view in a real Qt Quick window over a live session taken through its
// phases: what it says on air, with Kivo Camera failing and in trouble (compared with
// tests/ui/live/references), its switches and its stop button driven by clicks, and the
// monitor showing the pipeline's own frame. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "LiveStage.h"
#include "ViewStage.h"

#include "live/CameraExtensionSink.h"
#include "platform/player/FrameItem.h"
#include "support/ReferencePicture.h"
#include "ui/live/LiveBarModel.h"

#include <cmath>
#include <optional>

using kivo::test::kEventCeiling;
using namespace live_test;
using Surfaces::LiveBarModel;

namespace
{

const QString kFolder = QStringLiteral("tests/ui/live/references");
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// The bar over `stage`'s session, with a clock that stands still, and by default a
// steady dot and no springs.
struct Bar {
    explicit Bar(LiveStage& stage, bool reduceMotion = true)
        : model(*stage.session, reduceMotion)
    {
        model.now = [] { return kNow; };
    }
    LiveBarModel model;
    ViewStage view { QStringLiteral("LiveBar"), &model, QSize(795, 119) };
    // The window follows the bar's height, as the live bar's panel does.
    QMetaObject::Connection follow = view.root
        ? QObject::connect(view.root, &QQuickItem::implicitHeightChanged, view.root, [this] { fit(); })
        : QMetaObject::Connection();
    bool fitted = (fit(), true);
    void fit()
    {
        if (view.root)
            view.window.resize(795, int(std::ceil(view.root->implicitHeight())));
    }
};

QString textOf(const ViewStage& view, const char* name)
{
    const QQuickItem* item = view.find(name);
    return item && item->isVisible() ? item->property("text").toString() : QString();
}

} // namespace

TEST(LiveBarView, OnAirToKivoCameraWithItsClock)
{
    LiveStage stage;
    stage.goOnAir(3);
    Bar bar(stage);
    bar.model.setOnAirSince(kNow.addSecs(-65));
    EXPECT_EQ(textOf(bar.view, "headline"), "Live");
    EXPECT_EQ(textOf(bar.view, "clock"), "1:05");
    EXPECT_EQ(textOf(bar.view, "toKivoCamera"), "to Kivo Camera");
    EXPECT_EQ(
        textOf(bar.view, "what"), "Your screen, staged with your look: backdrop, cursor, zooms on clicks, your face.");
    EXPECT_EQ(textOf(bar.view, "stopButton"), "Stop");

    // The monitor shows the pipeline's newest frame made since the bar is up.
    auto* frames = qobject_cast<platform::player::FrameItem*>(bar.view.find("monitorFrames"));
    ASSERT_TRUE(frames && frames->source());
    stage.clock->step();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !frames->source()->latest().isNull(); }, kEventCeiling));
    EXPECT_EQ(frames->source()->latest().size(), QSize(1920, 1080));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "bar-on-air", bar.view.settled()));
    stage.session->stopLive();
}

// While Kivo Camera fails, the bar no longer says the stream goes to it and shows the
// camera's own sentence, whole, instead of telling the person to pick it. Every sentence
// the camera can give fits: the bar grows by the rows a long one needs.
TEST(LiveBarView, OnAirWhileKivoCameraFailsShowsTheCamerasSentenceWhole)
{
    const QString sentences[] = {
        CameraExtensionSink::notInstalledSentence(),
        CameraExtensionSink::inboxMissingSentence(),
        CameraExtensionSink::queueRefusedSentence(-22),
        CameraExtensionSink::wouldNotStartSentence(-16),
        CameraExtensionSink::notTakingFramesSentence(),
    };
    QString longest;
    for (const QString& sentence : sentences) {
        LiveStage stage;
        stage.cameraHealth = LiveSinkHealth::failed(sentence);
        stage.goOnAir();
        Bar bar(stage);
        bar.model.setOnAirSince(kNow.addSecs(-3));
        EXPECT_EQ(textOf(bar.view, "headline"), "Live");
        EXPECT_EQ(textOf(bar.view, "toKivoCamera"), "");
        EXPECT_EQ(bar.model.how(), sentence);
        QQuickItem* how = bar.view.find("how");
        ASSERT_TRUE(how);
        bar.view.settled();
        EXPECT_FALSE(how->property("truncated").toBool()) << sentence.toStdString();
        const QRectF shown = how->mapRectToItem(bar.view.root, how->boundingRect());
        EXPECT_LE(shown.bottom(), bar.view.root->height()) << "inside the bar: " << sentence.toStdString();
        EXPECT_EQ(bar.view.window.height(), int(std::ceil(bar.view.root->implicitHeight())));
        if (sentence.size() > longest.size())
            longest = sentence;
        stage.session->stopLive();
    }

    // The picture with the longest of them.
    LiveStage stage;
    stage.cameraHealth = LiveSinkHealth::failed(longest);
    stage.goOnAir();
    Bar bar(stage);
    bar.model.setOnAirSince(kNow.addSecs(-3));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "bar-camera-failing", bar.view.settled()));
    stage.session->stopLive();
}

TEST(LiveBarView, TroubleClosesThroughStop)
{
    LiveStage stage;
    stage.failToOpen();
    ASSERT_EQ(stage.session->phase().kind(), LivePhase::Kind::trouble);
    Bar bar(stage);
    EXPECT_EQ(textOf(bar.view, "headline"), "Not live");
    EXPECT_EQ(textOf(bar.view, "trouble"), stage.session->phase().sentence());
    EXPECT_EQ(textOf(bar.view, "stopButton"), "Close");
    EXPECT_FALSE(bar.view.find("bubbleRow")->isVisible());
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "bar-trouble", bar.view.settled()));

    bar.view.click(bar.view.find("stopButton"));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.session->phase() == LivePhase::off(); }, kEventCeiling));
    EXPECT_EQ(textOf(bar.view, "headline"), "Not live");
}

TEST(LiveBarView, TheSwitchesChangeTheNextFrameAndStopEndsIt)
{
    LiveStage stage;
    stage.goOnAir();
    Bar bar(stage);
    bar.view.settled();

    bar.view.click(bar.view.find("zoomRowSwitch"));
    EXPECT_FALSE(stage.session->zoomOnClicks());
    EXPECT_FALSE(stage.session->switches()->state().zoomOnClicks);
    bar.view.click(bar.view.find("bubbleRowSwitch"));
    EXPECT_FALSE(stage.session->bubbleOn());
    EXPECT_FALSE(stage.session->switches()->state().bubble);
    EXPECT_EQ(textOf(bar.view, "what"), "Your screen, staged with your look: backdrop, cursor.");
    bar.view.click(bar.view.find("bubbleRowSwitch"));
    EXPECT_TRUE(stage.session->switches()->state().bubble);
    EXPECT_EQ(textOf(bar.view, "what"), "Your screen, staged with your look: backdrop, cursor, your face.");

    bar.view.click(bar.view.find("stopButton"));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.session->phase() == LivePhase::off(); }, kEventCeiling));
    EXPECT_EQ(textOf(bar.view, "stopButton"), "Close");
}

// The frame on show in the bar stays the pipeline's buffer until the next one replaces
// it, and the monitor counts it among the buffers it holds.
TEST(LiveBarView, TheFrameOnShowCountsAsHeld)
{
    LiveStage stage;
    stage.goOnAir();
    Bar bar(stage);
    auto* frames = qobject_cast<platform::player::FrameItem*>(bar.view.find("monitorFrames"));
    ASSERT_TRUE(frames && frames->source());
    // A frame reaches the bar once it is made after the bar's preview is in place.
    stage.clock->step();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !frames->source()->latest().isNull(); }, kEventCeiling));
    EXPECT_EQ(stage.session->monitor()->buffersHeld(), 1) << "the frame on show is the newest";
    // The next frame's hand-over has not run yet: the bar still shows the one before.
    stage.clock->step();
    EXPECT_EQ(stage.session->monitor()->buffersHeld(), 2);
    stage.session->stopLive();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.session->phase() == LivePhase::off(); }, kEventCeiling));
    EXPECT_EQ(stage.session->monitor()->buffersHeld(), 0);
}

// The tool tips open in windows of their own, since the bar's window would cut them.
TEST(LiveBarView, ToolTipsShowAfterTheRest)
{
    LiveStage stage;
    stage.goOnAir();
    Bar bar(stage);
    bar.view.settled();
    struct Row {
        const char* tip;
        const char* text;
    };
    const Row rows[] = {
        { "stopHelp", "Stop live: Kivo Camera shows nothing until you go live again." },
        { "bubbleRowHelp", "Camera bubble: show or hide your face, from the next frame." },
        { "zoomRowHelp", "Zoom on clicks: the picture zooms toward where you click." },
    };
    for (const Row& row : rows) {
        QQuickItem* tip = bar.view.find(row.tip);
        ASSERT_TRUE(tip) << row.tip;
        EXPECT_EQ(tip->property("text").toString(), row.text);
        bar.view.hover(tip);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return tip->property("shown").toBool(); }, 5000)) << row.tip;
        bar.view.hover(nullptr);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return !tip->property("shown").toBool(); }, 5000)) << row.tip;
    }
    stage.session->stopLive();
}

// Each change of phase springs the bar to its new look: its words fade up and the
// switches open their room and fade in (and out again in trouble), over the kit's snap
// spring. With Reduce Motion the new look is there at once. Either way it ends as the
// phase says.
TEST(LiveBarView, AChangeOfPhaseSpringsUnlessMotionIsReduced)
{
    for (const bool reduceMotion : { false, true }) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        LiveStage stage;
        Bar bar(stage, reduceMotion);
        bar.view.settled();
        QQuickItem* switches = bar.view.find("switches");
        QQuickItem* words = bar.view.find("textColumn");
        QObject* wordsSpring = bar.view.root->findChild<QObject*>("stateSpring");
        ASSERT_TRUE(switches && words && wordsSpring);
        ASSERT_FALSE(switches->isVisible());

        // What the bar shows the moment the phase changes, before a frame is drawn, and
        // every look the switches pass through on their way.
        struct Moment {
            double switchesShown = -1;
            double wordsOpacity = -1;
            bool wordsSpringing = false;
        };
        std::optional<Moment> atChange;
        QObject::connect(&bar.model, &LiveBarModel::stateChanged, [&] {
            if (!atChange)
                atChange = Moment { switches->opacity(), words->opacity(), wordsSpring->property("running").toBool() };
        });
        int switchesBetween = 0;
        QObject::connect(switches, &QQuickItem::opacityChanged, [&] {
            if (switches->opacity() > 0 && switches->opacity() < 1)
                ++switchesBetween;
        });
        // The switches' spring may pass its end and come back, and the row lays the column
        // out at its next polish: settled once the words' spring rests, the switches'
        // reveal stands at its end and the row has given a shown column its width (a
        // hidden one is left out of the row).
        const auto settles = [&](double switchesEnd) {
            const bool resting = kivo::test::waitUntil(
                [&] {
                    return !wordsSpring->property("running").toBool()
                        && switches->property("reveal").toDouble() == switchesEnd
                        && (switchesEnd == 0 || qFuzzyCompare(switches->width(), switches->implicitWidth()));
                },
                10000);
            return resting;
        };

        stage.prepare();
        ASSERT_TRUE(atChange);
        if (reduceMotion) {
            EXPECT_EQ(atChange->switchesShown, 1.0);
            EXPECT_EQ(atChange->wordsOpacity, 1.0);
            EXPECT_FALSE(atChange->wordsSpringing);
        } else {
            EXPECT_EQ(atChange->switchesShown, 0.0) << "the switches open from nothing";
            EXPECT_EQ(atChange->wordsOpacity, 0.0) << "the new words fade up";
            EXPECT_TRUE(atChange->wordsSpringing);
        }
        ASSERT_TRUE(settles(1));
        // With motion the frames between depend on how busy the machine is; without, there are none.
        if (reduceMotion) {
            EXPECT_EQ(switchesBetween, 0);
        }
        EXPECT_TRUE(switches->isVisible());
        EXPECT_GE(switches->width(), 148);
        EXPECT_EQ(words->opacity(), 1.0);
        EXPECT_TRUE(bar.model.preparing());
        EXPECT_EQ(textOf(bar.view, "headline"), bar.model.headline());
        EXPECT_EQ(textOf(bar.view, "stopButton"), "Stop");

        // In trouble the switches leave the same way.
        atChange.reset();
        switchesBetween = 0;
        stage.failToOpen();
        ASSERT_TRUE(atChange);
        EXPECT_EQ(atChange->switchesShown, reduceMotion ? 0.0 : 1.0);
        EXPECT_EQ(atChange->wordsSpringing, !reduceMotion);
        ASSERT_TRUE(settles(0));
        if (reduceMotion) {
            EXPECT_EQ(switchesBetween, 0);
        }
        EXPECT_FALSE(switches->isVisible());
        EXPECT_EQ(words->opacity(), 1.0);
        EXPECT_EQ(textOf(bar.view, "headline"), "Not live");
        if (!reduceMotion) {
            EXPECT_TRUE(kivo::test::matchesReference(kFolder, "bar-trouble", bar.view.settled()));
        }
    }
}
