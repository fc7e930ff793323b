// kivo-test-needs: display
// The settings window's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL):
// the three tabs, every switch and segment writing its setting, the captions group
// against a stand-in model served from 127.0.0.1, and a reference picture of each pane
// (tests/ui/settings/references; KIVO_WRITE_REFERENCES=1 redraws them, look at each one
// before committing it).

#include "SettingsStage.h"

#include "design/Kivo4Style.h"
#include "design/PrototypeSpring.h"

#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/ViewStage.h"

using kivo::test::kEventCeiling;
using namespace Surfaces;
using settings_test::SettingsStage;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/settings/references");

} // namespace

TEST(Settings4View, TabsSwitchThePaneAndTheTitle)
{
    SettingsStage stage;
    ASSERT_TRUE(stage.view);
    EXPECT_EQ(stage.window.width(), 520);
    const int generalHeight = stage.window.height();
    const auto title = [&] { return stage.find(QStringLiteral("title"))->property("text").toString(); };
    EXPECT_EQ(title(), QStringLiteral("General"));
    EXPECT_TRUE(stage.shown(QStringLiteral("openAtLogin")));

    stage.showTab(QStringLiteral("files"));
    EXPECT_EQ(title(), QStringLiteral("Files"));
    EXPECT_TRUE(stage.shown(QStringLiteral("folderRow")));
    // The general pane leaves fading, then goes.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return !stage.find(QStringLiteral("openAtLogin")); }));
    EXPECT_LT(stage.window.height(), generalHeight);
    EXPECT_EQ(stage.window.width(), 520);

    stage.showTab(QStringLiteral("recording"));
    EXPECT_EQ(title(), QStringLiteral("Recording"));
    EXPECT_TRUE(stage.shown(QStringLiteral("quality")));

    // The window controller may choose the tab; the title follows.
    stage.model.setTab(Settings4Tab::general);
    QCoreApplication::processEvents();
    EXPECT_EQ(title(), QStringLiteral("General"));
}

// A change of tab rides one spring (response 0.42, damping 0.86): the new pane fades in
// rising from 4 points below while the old one fades out sinking 4, and the tab buttons
// trade their blue and their fill. The window takes the new pane's height at once. Read
// on an animation clock moved by hand.
TEST(Settings4View, AChangeOfTabFadesThePanesAndTheTabsOnOneSpring)
{
    SettingsStage stage;
    ASSERT_TRUE(stage.view);
    const DampedSpring spring { 0.42, 0.86 };
    const int ms = int(std::lround(spring.settlingSeconds() * 1000));
    const auto pane = [&](const char* tab) { return stage.find(QStringLiteral("pane.") + QString::fromLatin1(tab)); };
    const auto gone = [&](const char* tab) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pane(tab) == nullptr;
    };
    const auto expectPane = [&](const char* tab, double presence) {
        SCOPED_TRACE(tab);
        QQuickItem* item = pane(tab);
        ASSERT_TRUE(item);
        EXPECT_NEAR(item->opacity(), std::clamp(presence, 0.0, 1.0), 0.02);
        const double drop = item->mapToItem(item->parentItem(), QPointF()).y() - item->y();
        EXPECT_NEAR(drop, 4 * (1 - presence), 0.08);
    };
    const QColor ink2 = Kivo4Style::Palette::ink2(), blue = Kivo4Style::Palette::blue();
    const auto expectTab = [&](const char* tab, double selected) {
        SCOPED_TRACE(tab);
        QQuickItem* button = stage.find(QStringLiteral("tab.") + QString::fromLatin1(tab));
        ASSERT_TRUE(button);
        const double t = std::clamp(selected, 0.0, 1.0);
        QQuickItem* fill = kivo::test::ViewStage::findIn(button, QStringLiteral("tabFill"));
        ASSERT_TRUE(fill);
        EXPECT_NEAR(fill->opacity(), t, 0.02);
        const QColor want = QColor::fromRgbF(ink2.redF() + (blue.redF() - ink2.redF()) * t,
            ink2.greenF() + (blue.greenF() - ink2.greenF()) * t, ink2.blueF() + (blue.blueF() - ink2.blueF()) * t,
            ink2.alphaF() + (blue.alphaF() - ink2.alphaF()) * t);
        for (QQuickItem* part : { kivo::test::ViewStage::findIn(button, QStringLiteral("tabGlyph")),
                 kivo::test::ViewStage::findIn(button, QStringLiteral("tabName")) }) {
            ASSERT_TRUE(part);
            const QColor got = part->property("color").value<QColor>();
            EXPECT_NEAR(got.redF(), want.redF(), 0.02);
            EXPECT_NEAR(got.greenF(), want.greenF(), 0.02);
            EXPECT_NEAR(got.blueF(), want.blueF(), 0.02);
            EXPECT_NEAR(got.alphaF(), want.alphaF(), 0.02);
        }
    };

    kivo::test::SteppedAnimations clock;
    // The pane the window opens on stands in place.
    expectPane("general", 1);
    expectTab("general", 1);
    expectTab("files", 0);
    const int generalHeight = stage.window.height();

    stage.showTab(QStringLiteral("files"));
    const int filesHeight = stage.window.height();
    EXPECT_LT(filesHeight, generalHeight) << "at once";
    expectPane("files", 0);
    expectPane("general", 1);
    for (const double part : { 0.25, 0.5 }) {
        SCOPED_TRACE(part);
        clock.step(ms / 4);
        const double e = spring.eased(part);
        expectPane("files", e);
        expectPane("general", 1 - e);
        expectTab("files", e);
        expectTab("general", 1 - e);
    }
    EXPECT_EQ(stage.window.height(), filesHeight);
    clock.run(ms);
    expectPane("files", 1);
    expectTab("files", 1);
    expectTab("general", 0);
    EXPECT_TRUE(gone("general"));

    // Clicking the tab that is shown rebuilds nothing and moves nothing.
    QQuickItem* files = pane("files");
    stage.showTab(QStringLiteral("files"));
    clock.step(ms / 4);
    EXPECT_EQ(pane("files"), files);
    expectPane("files", 1);
    expectTab("files", 1);

    // A tab chosen while the last change still runs: the pane on its way in turns back
    // from where it is, and only the last one chosen stays.
    stage.showTab(QStringLiteral("recording"));
    clock.step(ms / 4);
    const double halfway = spring.eased(0.25);
    expectPane("files", 1 - halfway);
    stage.showTab(QStringLiteral("general"));
    expectPane("recording", halfway);
    clock.step(ms / 4);
    expectPane("general", spring.eased(0.25));
    clock.run(ms);
    EXPECT_TRUE(gone("files"));
    EXPECT_TRUE(gone("recording"));
    expectPane("general", 1);
    EXPECT_EQ(stage.window.height(), generalHeight);
    expectTab("general", 1);
    expectTab("recording", 0);
    expectTab("files", 0);
}

// A tab button shrinks to 0.94 about its centre along the kit's press-in curve while it
// is held and springs back on release; the pointer over it shows the white wash at once.
TEST(Settings4View, ATabButtonShrinksWhileHeldAndWashesWhileHovered)
{
    SettingsStage stage;
    ASSERT_TRUE(stage.view);
    QQuickItem* button = stage.find(QStringLiteral("tab.recording"));
    ASSERT_TRUE(button);
    QQuickItem* wash = kivo::test::ViewStage::findIn(button, QStringLiteral("tabWash"));
    ASSERT_TRUE(wash);
    // The label and its wash scale together.
    QQuickItem* pressed = wash->parentItem()->parentItem();
    const auto washAlpha = [&] { return wash->property("color").value<QColor>().alphaF(); };
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, stage.window.mapToGlobal(at), changed, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&stage.window, &event);
        QCoreApplication::processEvents();
    };
    const TimingCurve& in = PrototypeSpring::pressIn();
    QEasingCurve inCurve(QEasingCurve::BezierSpline);
    inCurve.addCubicBezierSegment(in.c1, in.c2, QPointF(1, 1));
    const int inMs = int(std::lround(in.seconds * 1000));
    const DampedSpring& out = PrototypeSpring::press();
    const int outMs = int(std::lround(out.settlingSeconds() * 1000));

    kivo::test::SteppedAnimations clock;
    EXPECT_EQ(washAlpha(), 0);
    send(QEvent::MouseMove, Qt::NoButton);
    EXPECT_NEAR(washAlpha(), 0.05, 0.005) << "at once";
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    clock.step(inMs / 2);
    EXPECT_NEAR(pressed->scale(), 1 - 0.06 * inCurve.valueForProgress(0.5), 0.003);
    EXPECT_EQ(pressed->transformOrigin(), QQuickItem::Center);
    clock.run(inMs);
    EXPECT_NEAR(pressed->scale(), 0.94, 1e-6);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(stage.model.tabName(), QStringLiteral("recording"));
    clock.step(outMs / 4);
    EXPECT_NEAR(pressed->scale(), 0.94 + 0.06 * out.eased(0.25), 0.003);
    clock.run(outMs);
    EXPECT_NEAR(pressed->scale(), 1, 1e-6);
    stage.stage.hover(nullptr);
    EXPECT_EQ(washAlpha(), 0) << "at once";
}

TEST(Settings4View, EverySwitchAndSegmentWritesItsSetting)
{
    SettingsStage stage;
    stage.click(QStringLiteral("openAtLogin.switch"));
    EXPECT_EQ(stage.login, LoginStatus::enabled);
    EXPECT_TRUE(stage.model.openAtLogin());
    stage.click(QStringLiteral("showInMenuBar.switch"));
    EXPECT_EQ(stage.defaults.boolValue("kivo4.showMenuBarItem"), false);
    stage.click(QStringLiteral("installsUpdates.switch"));
    EXPECT_FALSE(stage.automatic);
    stage.click(QStringLiteral("shareInstallCount.switch"));
    EXPECT_EQ(stage.defaults.boolValue("suite.shareInstallCount"), false);
    stage.click(QStringLiteral("checkNow"));
    EXPECT_EQ(stage.checks, 1);

    stage.showTab(QStringLiteral("recording"));
    stage.pick(QStringLiteral("countdown"), 0, 3);
    EXPECT_EQ(stage.defaults.boolValue("countdown"), false);
    EXPECT_EQ(stage.model.countdownSeconds(), 0);
    stage.pick(QStringLiteral("countdown"), 2, 3);
    EXPECT_EQ(stage.defaults.integerValue("countdownSeconds"), 5);
    stage.click(QStringLiteral("systemAudio.switch"));
    EXPECT_EQ(stage.defaults.boolValue("systemAudio"), false);
    stage.click(QStringLiteral("hideDesktopIcons.switch"));
    EXPECT_EQ(stage.defaults.boolValue("hideDesktopIcons"), true);
    stage.pick(QStringLiteral("quality"), 0, 3);
    EXPECT_EQ(stage.defaults.stringValue("captureQuality"), QStringLiteral("1080p"));
    stage.pick(QStringLiteral("quality"), 2, 3);
    EXPECT_EQ(stage.defaults.boolValue("captureMaximum"), true);
    EXPECT_EQ(stage.model.quality(), RecordingQuality::maximum);

    stage.showTab(QStringLiteral("files"));
    stage.click(QStringLiteral("keepOriginal.switch"));
    EXPECT_EQ(stage.defaults.boolValue("keepRaw"), false);
    stage.click(QStringLiteral("showFolder"));
    EXPECT_EQ(stage.opened, QStringList { stage.model.kivosFolder() });
}

TEST(Settings4View, CaptionsDownloadPauseResumeAndDelete)
{
    SettingsStage stage;
    stage.showTab(QStringLiteral("recording"));
    EXPECT_EQ(stage.captions.phaseName(), QStringLiteral("notDownloaded"));
    EXPECT_FALSE(stage.shown(QStringLiteral("settings.captions.progress")));
    EXPECT_TRUE(stage.find(QStringLiteral("captionsPrimary"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Download, about ")));

    // The weights stall after the headers, so the download stays under way until paused.
    stage.standIn.server.queue("/ggml/m/weights.bin", { kivo::test::LocalHttpServer::Fault::Kind::stall });
    stage.click(QStringLiteral("captionsPrimary"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.captions.phaseName() == QStringLiteral("downloading"); }));
    EXPECT_TRUE(stage.shown(QStringLiteral("settings.captions.progress")));
    EXPECT_TRUE(stage.shown(QStringLiteral("stage.0.active")));
    // Every stage's title is set at 12 pixels: semibold while under way, regular otherwise.
    for (const QString& name : { QStringLiteral("stage.0.active"), QStringLiteral("stage.1.pending") }) {
        QQuickItem* row = stage.find(name);
        ASSERT_TRUE(row && row->childItems().size() == 2) << name.toStdString();
        const QFont font = row->childItems().at(1)->property("font").value<QFont>();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), Kivo4Style::TextRole { 12 }.font().pointSizeF()) << name.toStdString();
        EXPECT_EQ(font.weight(), name.contains(QStringLiteral("active")) ? QFont::DemiBold : QFont::Normal);
    }
    EXPECT_EQ(stage.find(QStringLiteral("captionsPlain"))->property("text").toString(), QStringLiteral("Cancel"));

    stage.click(QStringLiteral("captionsPlain"));
    ASSERT_TRUE(kivo::test::waitUntil([&] {
        const QString phase = stage.captions.phaseName();
        return phase == QStringLiteral("paused") || phase == QStringLiteral("notDownloaded");
    }));
    if (stage.captions.phaseName() == QStringLiteral("paused")) {
        EXPECT_EQ(stage.find(QStringLiteral("captionsPrimary"))->property("text").toString(), QStringLiteral("Resume"));
        EXPECT_EQ(stage.find(QStringLiteral("captionsPlain"))->property("text").toString(), QStringLiteral("Delete"));
        EXPECT_TRUE(stage.shown(QStringLiteral("stage.0.pending")));
    }

    stage.click(QStringLiteral("captionsPrimary"));
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return stage.captions.phaseName() == QStringLiteral("ready"); }, kEventCeiling));
    QCoreApplication::processEvents();
    EXPECT_FALSE(stage.shown(QStringLiteral("settings.captions.progress")));
    EXPECT_TRUE(stage.shown(QStringLiteral("betterCaptions")));
    stage.click(QStringLiteral("betterCaptions.switch"));
    EXPECT_EQ(stage.defaults.boolValue("captions.better.enabled"), false);
    EXPECT_FALSE(stage.model.betterCaptions());

    stage.click(QStringLiteral("captionsDelete"));
    EXPECT_EQ(stage.captions.phaseName(), QStringLiteral("notDownloaded"));
    EXPECT_FALSE(QDir(stage.standIn.downloader->store().modelFolder()).exists());
}

TEST(Settings4View, CaptionsGroupLookByPhase)
{
    using Failure = CaptionModelFailure;
    const std::optional<QString> none;
    const qint64 total = 629481698;
    const auto look = [&](CaptionModelDownloader::Phase phase, std::optional<QString> unavailable = std::nullopt,
                          std::optional<QString> fallback = std::nullopt) {
        return captionsGroupLook(phase, QStringLiteral("status"), unavailable, fallback, total);
    };
    EXPECT_EQ(look(CaptionModelDownloader::Phase::notDownloaded()).primary, QStringLiteral("Download, about 630 MB"));
    EXPECT_EQ(look(CaptionModelDownloader::Phase::notDownloaded()).footer,
        QStringLiteral("Captions are made on this computer either way, and your audio never leaves it."));
    EXPECT_EQ(look(CaptionModelDownloader::Phase::paused(5)).footer, QString());
    EXPECT_EQ(look(CaptionModelDownloader::Phase::notDownloaded(), none, QStringLiteral("timed out")).footer,
        QStringLiteral("The last caption pass fell back to the system recognizer (timed out)."));
    const auto unavailable
        = look(CaptionModelDownloader::Phase::notDownloaded(), QStringLiteral("why"), QStringLiteral("timed out"));
    EXPECT_EQ(unavailable, (CaptionsGroupLook { {}, QStringLiteral("why"), {}, {}, false, false, false }));
    const auto paused = look(CaptionModelDownloader::Phase::paused(5));
    EXPECT_EQ(paused.primary + "|" + paused.plain, QStringLiteral("Resume|Delete"));
    EXPECT_TRUE(paused.progress);
    const auto preparing = look(CaptionModelDownloader::Phase::preparing());
    EXPECT_TRUE(preparing.indeterminate);
    EXPECT_EQ(preparing.primary + preparing.plain, QString());
    EXPECT_EQ(look(CaptionModelDownloader::Phase::failed(Failure::damaged("x"), 1)).primary,
        QStringLiteral("Download again"));
    EXPECT_EQ(look(CaptionModelDownloader::Phase::failed(Failure::couldNotPrepare("x"), 1)).primary,
        QStringLiteral("Download again"));
    EXPECT_EQ(
        look(CaptionModelDownloader::Phase::failed(Failure::server(503), 1)).primary, QStringLiteral("Try again"));
    EXPECT_EQ(
        look(CaptionModelDownloader::Phase::failed(Failure::server(503), 1)).detail, Failure::server(503).message());
    EXPECT_TRUE(look(CaptionModelDownloader::Phase::ready()).ready);
    EXPECT_FALSE(look(CaptionModelDownloader::Phase::ready()).progress);
    EXPECT_EQ(captionsFreesSentence(total), QStringLiteral("Frees 629 MB. Captions go back to the system recognizer."));
}

TEST(Settings4View, ReferencePicturesOfEachPane)
{
    SettingsStage stage;
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "general", stage.settled()));
    stage.showTab(QStringLiteral("recording"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "recording", stage.settled()));
    stage.showTab(QStringLiteral("files"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "files", stage.settled()));

    SettingsStage unable(QStringLiteral("Better captions need a computer whose processor has AVX2 and FMA. On this "
                                        "computer, captions use the system recognizer."));
    unable.showTab(QStringLiteral("recording"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "recording-unavailable", unable.settled()));
}
