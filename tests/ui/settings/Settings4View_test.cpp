// kivo-test-needs: display
// The settings window's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL):
// the three tabs, every switch and segment writing its setting, the captions group
// against a stand-in model served from 127.0.0.1, and a reference picture of each pane
// (tests/ui/settings/references; KIVO_WRITE_REFERENCES=1 redraws them, look at each one
// before committing it).

#include "SettingsStage.h"

#include "design/Kivo4Style.h"

#include "support/ReferencePicture.h"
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
    EXPECT_FALSE(stage.find(QStringLiteral("openAtLogin")));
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
