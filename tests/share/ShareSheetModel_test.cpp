// The share sheet's model over a stand-in engine: its phases, texts, estimates and
// actions, case by case, and its pictures of a real kivo.

#include "edit/KivoDocument.h"
#include "platform/log/Log.h"
#include "platform/tasks/FreedMemory.h"
#include "share/ShareSheetModel.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QPromise>

#include <cmath>
#include <limits>

using kivo::test::kEventCeiling;
using Surfaces::ShareHow;
using Surfaces::SharePhase;
using Surfaces::ShareSheetModel;

namespace
{

// An engine whose shares end when the test says so.
class FakeEngine : public ShareEngine
{
public:
    explicit FakeEngine(ShareEngine::Environment environment)
        : ShareEngine(std::move(environment))
    {
    }

    int calls = 0;
    std::optional<ShareKivo> kivo;
    std::optional<ShareKind> kind;
    std::optional<ShareQuality> quality;
    std::optional<ShareDestination> destination;

    QFuture<ShareOutcome> share(const ShareKivo& k, ShareKind kd, ShareQuality q, const ShareDestination& d) override
    {
        ++calls;
        kivo = k;
        kind = kd;
        quality = q;
        destination = d;
        setRunning(true);
        promise_ = std::make_shared<QPromise<ShareOutcome>>();
        promise_->start();
        return promise_->future();
    }

    void report(double fraction, const QString& footline)
    {
        ShareProgress progress;
        progress.fraction = fraction;
        progress.footline = footline;
        publishProgress(progress);
    }

    void end(const ShareOutcome& outcome)
    {
        finish(outcome);
        promise_->addResult(outcome);
        promise_->finish();
    }

private:
    std::shared_ptr<QPromise<ShareOutcome>> promise_;
};

// What the sheet asked of the app.
struct Hooks {
    QStringList clipboard;
    QStringList remembered;
    std::optional<QString> picked;
    std::optional<QString> loss;
    QString saved = "/home/ana/Videos/Kivo/Exports";
};

struct Sheet {
    Hooks hooks;
    FakeEngine* engine = nullptr;
    std::unique_ptr<ShareSheetModel> model;
    std::unique_ptr<KivoDocument> document;
    QString movie;

    Sheet()
    {
        ShareEngine::Environment engineHooks;
        engineHooks.copyToClipboard = [this](const QString& url) { hooks.clipboard << url; };
        ShareSheetModel::Environment env;
        env.engine = engineHooks;
        env.chooseFolder = [this](const QString&) { return hooks.picked; };
        env.savedFolder = [this] { return hooks.saved; };
        env.rememberFolder = [this](const QString& url) { hooks.remembered << url; };
        env.folderLoss = [this] { return hooks.loss; };
        auto fake = std::make_unique<FakeEngine>(engineHooks);
        engine = fake.get();
        model = std::make_unique<ShareSheetModel>(env, std::move(fake));
    }

    // Loads a kivo recorded from the computer, `seconds` long as the document says.
    void load(double seconds = 60, const std::optional<KivoRecord>& record = std::nullopt)
    {
        movie = recording();
        auto opened = KivoDocument::open(movie, seconds, false, [] { return KivoEdits {}; });
        ASSERT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        model->load(document.get(), record, "A talk");
    }

    void settle()
    {
        kivo::test::waitUntil([] { return false; }, 50);
    }

    static QString recording()
    {
        static QString made;
        if (made.isEmpty()) {
            kivo::test::FixtureKivo spec;
            spec.size = QSize(320, 180);
            spec.seconds = 1;
            const auto kivo = spec.make(kivo::test::freshFolder("sheet"));
            EXPECT_TRUE(kivo);
            made = kivo ? kivo->movieURL : QString();
        }
        return made;
    }
};

int64_t videoBytes(double seconds, double bitRate)
{
    return int64_t(seconds * (bitRate + 160000) * 0.125 * 1.02 + 100000);
}

} // namespace

TEST(ShareSheetModel, PhasesTextsAndEstimatesCaseByCase)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        const char* name;
        std::function<void(Sheet&)> act;
        std::function<void(Sheet&)> check;
    };
    const Case cases[] = {
        { "right after init", [](Sheet&) {},
            [](Sheet& s) {
                EXPECT_EQ(s.model->kind(), ShareKind::video);
                EXPECT_EQ(s.model->quality(), ShareQuality::p1080);
                EXPECT_EQ(s.model->phase(), SharePhase::choosing());
                EXPECT_EQ(s.model->headline(), "");
                EXPECT_EQ(s.model->detail(), "");
                EXPECT_EQ(s.model->footline(), "");
                EXPECT_EQ(s.model->fraction(), 0);
                EXPECT_EQ(s.model->estimate(), 0);
                EXPECT_EQ(s.model->kivoName(), "Kivo");
                EXPECT_EQ(s.model->folder(), s.hooks.saved);
                EXPECT_FALSE(s.model->note());
            } },
        { "loaded", [](Sheet& s) { s.load(); },
            [dot](Sheet& s) {
                ASSERT_TRUE(s.model->info());
                EXPECT_EQ(s.model->info()->title, "A talk");
                EXPECT_EQ(s.model->info()->rawSeconds, 60);
                EXPECT_EQ(s.model->info()->rawBytes, QFileInfo(s.movie).size());
                EXPECT_EQ(s.model->kivoName(), "Fixture");
                EXPECT_EQ(s.model->headline(), "1:00" + dot + "0 zooms" + dot + "no watermark, ever");
                EXPECT_EQ(s.model->detail(),
                    "1920 \u00D7 1080" + dot + "MP4 (H.264)" + dot + "1:00" + dot + "plays anywhere");
            } },
        { "the library's name comes first",
            [](Sheet& s) {
                KivoRecord record;
                record.id = "Kivo 2026-12-14";
                s.load(60, record);
            },
            [](Sheet& s) { EXPECT_EQ(s.model->kivoName(), "Kivo 2026-12-14"); } },
        { "a duration that is not a number", [](Sheet& s) { s.load(std::numeric_limits<double>::quiet_NaN()); },
            [](Sheet& s) {
                EXPECT_EQ(s.model->info()->rawSeconds, 0);
                EXPECT_EQ(s.model->info()->outSeconds, 0);
            } },
        { "one zoom has no plural, two have",
            [](Sheet& s) {
                s.load();
                s.document->addZoom(5, QPointF(0.5, 0.5));
                s.settle();
            },
            [dot](Sheet& s) {
                EXPECT_EQ(s.model->headline(), "1:00" + dot + "1 zoom" + dot + "no watermark, ever");
                s.document->addZoom(30, QPointF(0.5, 0.5));
                s.settle();
                EXPECT_EQ(s.model->headline(), "1:00" + dot + "2 zooms" + dot + "no watermark, ever");
            } },
        { "a GIF at 1080p",
            [](Sheet& s) {
                s.load();
                s.model->chooseKind(ShareKind::gif);
            },
            [dot](Sheet& s) {
                EXPECT_EQ(s.model->detail(), "1152 \u00D7 648" + dot + "GIF" + dot + "loops, no sound" + dot + "1:00");
                EXPECT_EQ(s.model->estimate(ShareQuality::p720), 60 * 900000 + 50000);
            } },
        { "the original as recorded",
            [](Sheet& s) {
                s.load();
                s.model->chooseKind(ShareKind::original);
                s.model->chooseQuality(ShareQuality::p4K);
                s.model->chooseShape(KivoLook::Shape::square);
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->quality(), ShareQuality::p1080);
                EXPECT_EQ(s.document->edits().look.shape, KivoLook::Shape::landscape);
                EXPECT_EQ(s.model->detail(),
                    "The .mov as recorded, 1:00, unstaged \u00B7 mic and system sound on their own tracks");
                EXPECT_EQ(s.model->estimate(), QFileInfo(s.movie).size());
                EXPECT_EQ(s.model->estimate(ShareQuality::p720), QFileInfo(s.movie).size());
            } },
        { "estimates of a video", [](Sheet& s) { s.load(); },
            [](Sheet& s) {
                EXPECT_EQ(s.model->estimate(), videoBytes(60, 9500000));
                EXPECT_EQ(
                    s.model->estimate(ShareQuality::p720), videoBytes(60, ShareEngine::bitRate(QSizeF(1280, 720))));
                s.model->chooseShape(KivoLook::Shape::square);
                EXPECT_EQ(s.model->estimate(), videoBytes(60, ShareEngine::bitRate(QSizeF(1080, 1080))));
            } },
        { "a 10-second GIF at 720p",
            [](Sheet& s) {
                s.load(10);
                s.model->chooseKind(ShareKind::gif);
                s.model->chooseQuality(ShareQuality::p720);
            },
            [](Sheet& s) { EXPECT_EQ(s.model->estimate(), 10 * 900000 + 50000); } },
        { "the phone frame refused for a computer's kivo",
            [](Sheet& s) {
                s.load();
                s.model->chooseShape(KivoLook::Shape::iPhone);
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->note(),
                    "The device frame is for kivos recorded from a capture device. This kivo came from your "
                    "computer, so it keeps its shape.");
                EXPECT_EQ(s.document->edits().look.shape, KivoLook::Shape::landscape);
            } },
        { "a remembered folder that is lost, then a new pick",
            [](Sheet& s) {
                s.hooks.loss = "Kivo remembered /gone, and cannot use it now.";
                s.load();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->note(), s.hooks.loss);
                s.model->pickFolder(); // cancelled
                EXPECT_EQ(s.model->note(), s.hooks.loss);
                EXPECT_TRUE(s.hooks.remembered.isEmpty());
                s.hooks.picked = "/srv/clips";
                s.model->pickFolder();
                EXPECT_EQ(s.model->folder(), "/srv/clips");
                EXPECT_FALSE(s.model->note());
                EXPECT_EQ(s.hooks.remembered, QStringList { "/srv/clips" });
            } },
        { "a share reaches the engine with what was chosen then",
            [](Sheet& s) {
                s.load();
                s.model->chooseKind(ShareKind::gif);
                s.model->chooseQuality(ShareQuality::p720);
                s.model->share(ShareHow::save);
                s.model->chooseKind(ShareKind::video); // ignored while exporting
                s.settle();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.engine->calls, 1);
                EXPECT_EQ(s.engine->kind, ShareKind::gif);
                EXPECT_EQ(s.engine->quality, ShareQuality::p720);
                EXPECT_EQ(s.engine->destination, ShareDestination::save(s.hooks.saved));
                EXPECT_EQ(s.engine->kivo->name, "Fixture");
                EXPECT_EQ(s.engine->kivo->movieURL, s.movie);
                EXPECT_EQ(s.model->kind(), ShareKind::gif);
                EXPECT_EQ(s.model->phase(), SharePhase::exporting());
                EXPECT_TRUE(s.model->engineRan());
                s.engine->report(0.42, "42% \u00B7 frame 10 of 24");
                EXPECT_EQ(s.model->fraction(), 0.42);
                EXPECT_EQ(s.model->footline(), "42% \u00B7 frame 10 of 24");
                s.engine->report(std::nan(""), "x");
                EXPECT_EQ(s.model->fraction(), 0);
                s.engine->report(1.7, "x");
                EXPECT_EQ(s.model->fraction(), 1);
            } },
        { "load while exporting changes nothing, and works again after",
            [](Sheet& s) {
                s.load();
                s.model->share(ShareHow::save);
                s.settle();
                s.model->load(nullptr, std::nullopt, "Other");
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->info()->title, "A talk");
                EXPECT_EQ(s.model->phase(), SharePhase::exporting());
                s.engine->end(ShareOutcome::stopped());
                s.settle();
                EXPECT_EQ(s.model->phase(), SharePhase::stopped());
                s.model->load(s.document.get(), std::nullopt, "Other");
                EXPECT_EQ(s.model->info()->title, "Other");
                EXPECT_EQ(s.model->phase(), SharePhase::choosing());
            } },
        { "stop before the share's task ran",
            [](Sheet& s) {
                s.load();
                s.model->share(ShareHow::copy);
                s.model->stop();
                s.settle();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.engine->calls, 0);
                EXPECT_FALSE(s.model->engineRan());
                EXPECT_TRUE(s.model->stopRequested());
                EXPECT_EQ(s.model->phase(), SharePhase::stopped());
                EXPECT_EQ(s.model->footline(), "Stopped. Nothing was saved.");
                EXPECT_EQ(s.model->fraction(), 0);
            } },
        { "stop while the engine works raises its flag",
            [](Sheet& s) {
                s.load();
                s.model->share(ShareHow::save);
                s.settle();
                s.model->stop();
            },
            [](Sheet& s) {
                EXPECT_TRUE(s.engine->stopFlag()->isStopped());
                EXPECT_EQ(s.model->phase(), SharePhase::exporting());
            } },
        { "a copy whose original was removed, with a note of its own",
            [](Sheet& s) {
                s.load();
                s.model->share(ShareHow::copy);
                s.settle();
                s.engine->end(ShareOutcome::finished("/c/Fixture.mp4", 1234, 2000, true, QString("Own note.")));
                s.settle();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->phase(), SharePhase::done({ "/c/Fixture.mp4", 1234, 2000, true, true }));
                EXPECT_EQ(s.model->note(),
                    "Copied. Paste it into a chat or an email. Keep the original recording is off in Settings, "
                    "so the recording was removed; this kivo now plays this share. Own note.");
                EXPECT_EQ(s.model->pendingHow(), ShareHow::copy);
                EXPECT_FALSE(s.model->isSharing());
            } },
        { "a saved share with nothing to say, then copied by hand",
            [](Sheet& s) {
                s.load();
                s.model->copyDone(); // not done yet: nothing
                s.model->share(ShareHow::save);
                s.settle();
                s.engine->end(ShareOutcome::finished("/x/Fixture.mp4", 1, 2, false, std::nullopt));
                s.settle();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->phase(), SharePhase::done({ "/x/Fixture.mp4", 1, 2, false, false }));
                EXPECT_FALSE(s.model->note());
                EXPECT_TRUE(s.hooks.clipboard.isEmpty());
                s.model->copyDone();
                EXPECT_EQ(s.hooks.clipboard, QStringList { "/x/Fixture.mp4" });
                EXPECT_EQ(s.model->note(), "Copied. Paste it into a chat or an email.");
            } },
        { "a failed share keeps the choices for another try",
            [](Sheet& s) {
                s.load();
                s.model->share(ShareHow::copy);
                s.settle();
                s.engine->end(ShareOutcome::failed("It broke."));
                s.settle();
            },
            [](Sheet& s) {
                EXPECT_EQ(s.model->phase(), SharePhase::failed("It broke."));
                EXPECT_EQ(s.model->pendingHow(), ShareHow::copy);
                s.model->share(s.model->pendingHow());
                s.settle();
                EXPECT_EQ(s.engine->calls, 2);
                EXPECT_EQ(s.engine->destination, ShareDestination::copy());
            } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        c.act(sheet);
        c.check(sheet);
    }
}

TEST(ShareSheetModel, SharesAndFailuresAreLogged)
{
    platform::log::Capture log;
    Sheet s;
    s.load();
    s.model->chooseShape(KivoLook::Shape::vertical);
    s.model->share(ShareHow::copy);
    s.settle();
    s.engine->end(ShareOutcome::failed("It broke."));
    s.settle();
    s.model->share(ShareHow::save);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains("Kivo share: video 9:16 1080p (copy)")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("Kivo share failed: It broke."));
    EXPECT_TRUE(lines.contains("Kivo share: video 9:16 1080p (" + s.hooks.saved + ")"));
}

TEST(ShareSheetModel, ThePosterAndTheRecordedSizeArriveForTheLoadedKivo)
{
    Sheet s;
    s.load();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return s.model->recordedSize().has_value(); }, kEventCeiling));
    EXPECT_EQ(*s.model->recordedSize(), QSizeF(320, 180));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !s.model->poster().isNull(); }, kEventCeiling));

    // A recorded size below a quality's short edge is said to be enlarged.
    EXPECT_EQ(s.model->enlargementNote(), "This kivo was recorded at 180p, so 1080p is enlarged from it, not sharper.");
    s.model->chooseKind(ShareKind::gif);
    EXPECT_FALSE(s.model->enlargementNote());
}

TEST(ShareSheetModel, AShareThatEndsGivesWhatItsRenderFreedBack)
{
    const struct {
        const char* what;
        ShareOutcome outcome;
    } cases[] = {
        { "finished", ShareOutcome::finished("/x/Fixture.mp4", 1, 2, false, std::nullopt) },
        { "failed", ShareOutcome::failed("It broke.") },
        { "stopped", ShareOutcome::stopped() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sheet s;
        s.load();
        s.model->share(ShareHow::save);
        s.settle();
        ASSERT_EQ(s.engine->calls, 1);
        const unsigned long long before = platform::tasks::timesFreedMemoryGivenBack();
        s.engine->end(c.outcome);
        s.settle();
        EXPECT_GT(platform::tasks::timesFreedMemoryGivenBack(), before);
    }
}
