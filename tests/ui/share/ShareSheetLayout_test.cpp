// The share sheet's tables (which area shows, each phase's footer and keys, the stage
// marks, the offered shapes) and the sheet as its view reads it, over a stand-in engine.

#include "design/Kivo4Icon.h"
#include "edit/KivoDocument.h"
#include "share/ShareSheetModel.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"
#include "ui/share/ShareSheetView.h"

#include <QDir>
#include <QPromise>

using namespace Surfaces;
using namespace Surfaces::ShareSheetLayout;
using PhaseKind = SharePhase::Kind;

namespace
{

// An engine whose shares end when the test says so.
class HeldEngine : public ShareEngine
{
public:
    using ShareEngine::ShareEngine;
    int calls = 0;

    QFuture<ShareOutcome> share(const ShareKivo&, ShareKind, ShareQuality, const ShareDestination&) override
    {
        ++calls;
        setRunning(true);
        promise_ = std::make_shared<QPromise<ShareOutcome>>();
        promise_->start();
        return promise_->future();
    }
    void publish(std::vector<ShareStage> stages)
    {
        ShareProgress progress;
        progress.stages = std::move(stages);
        progress.fraction = 0.5;
        progress.footline = QStringLiteral("Half way");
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

struct Sheet {
    QString folder = kivo::test::freshFolder(QStringLiteral("share-layout"));
    QStringList revealed;
    QStringList clipboard;
    int closes = 0;
    HeldEngine* engine = nullptr;
    std::unique_ptr<ShareSheetModel> model;
    std::unique_ptr<ShareSheetView> view;
    std::unique_ptr<KivoDocument> document;

    explicit Sheet(bool phone = false)
    {
        ShareEngine::Environment engineHooks;
        engineHooks.copyToClipboard = [this](const QString& url) { clipboard << url; };
        ShareSheetModel::Environment env;
        env.engine = engineHooks;
        env.reveal = [this](const QString& url) { revealed << url; };
        env.savedFolder = [this] { return folder; };
        auto held = std::make_unique<HeldEngine>(engineHooks);
        engine = held.get();
        model = std::make_unique<ShareSheetModel>(env, std::move(held));
        model->close = [this] { ++closes; };
        view = std::make_unique<ShareSheetView>(*model);

        kivo::test::FixtureKivo spec;
        spec.seconds = 1;
        spec.size = QSize(320, 180);
        const auto made = spec.make(folder);
        EXPECT_TRUE(made.has_value());
        auto opened = KivoDocument::open(made->movieURL, 60, phone, [] { return KivoEdits {}; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        model->load(document.get(), std::nullopt, QStringLiteral("A talk"));
    }

    void settle() { kivo::test::waitUntil([] { return false; }, 30); }
};

ShareStage stage(ShareStage::ID id, ShareStage::State state)
{
    return ShareStage { id, QStringLiteral("Title"), QStringLiteral("Detail"), state, false };
}

QStringList actions(const std::vector<FooterButton>& buttons)
{
    QStringList list;
    for (const FooterButton& b : buttons)
        list << b.action;
    return list;
}

} // namespace

TEST(ShareSheetLayout, MainAreaByPhaseAndStages)
{
    const struct {
        SharePhase phase;
        bool stages;
        MainArea area;
    } rows[] = {
        { SharePhase::choosing(), false, MainArea::choices },
        { SharePhase::choosing(), true, MainArea::choices },
        { SharePhase::exporting(), false, MainArea::progress },
        { SharePhase::exporting(), true, MainArea::progress },
        { SharePhase::done({}), true, MainArea::progress },
        { SharePhase::stopped(), false, MainArea::progress },
        { SharePhase::failed("No."), false, MainArea::failureCallout },
        { SharePhase::failed("No."), true, MainArea::progress },
    };
    for (const auto& row : rows)
        EXPECT_EQ(mainArea(row.phase, row.stages), row.area) << int(row.phase.kind()) << " " << row.stages;
}

TEST(ShareSheetLayout, FooterButtonsAndKeysOfEachPhase)
{
    const struct {
        PhaseKind phase;
        QStringList titles;
        QStringList actions;
        QString primary;
        QString escape;
        QString enter;
        QStringList glyphs;
    } rows[] = {
        { PhaseKind::choosing, { "Cancel", "Copy", "Save" }, { "cancel", "copy", "save" }, "save", "cancel", "save",
            { "", "square.on.square", "arrow.down" } },
        { PhaseKind::exporting, { "Stop" }, { "stop" }, "", "stop", "", { "" } },
        { PhaseKind::done, { "Reveal in Files", "Copy", "Done" }, { "reveal", "copyDone", "done" }, "done", "", "done",
            { "search", "square.on.square", "" } },
        { PhaseKind::failed, { "Close", "Try again" }, { "close", "tryAgain" }, "tryAgain", "close", "tryAgain",
            { "", "" } },
        { PhaseKind::stopped, { "Close", "Try again" }, { "close", "tryAgain" }, "tryAgain", "close", "tryAgain",
            { "", "" } },
    };
    for (const auto& row : rows) {
        const auto buttons = footer(row.phase);
        QStringList titles;
        QStringList glyphs;
        QString primary;
        for (const FooterButton& b : buttons) {
            titles << b.title;
            glyphs << b.glyph;
            // Every icon named is one the kit can draw.
            if (!b.glyph.isEmpty())
                EXPECT_TRUE(Surfaces::Kivo4Icon::fromRawValue(b.glyph) || Surfaces::Kivo4Symbol::elements(b.glyph))
                    << b.glyph.toStdString();
            if (b.primary)
                primary = b.action;
        }
        EXPECT_EQ(titles, row.titles) << int(row.phase);
        EXPECT_EQ(glyphs, row.glyphs) << int(row.phase);
        EXPECT_EQ(actions(buttons), row.actions) << int(row.phase);
        EXPECT_EQ(primary, row.primary) << int(row.phase);
        EXPECT_EQ(cancelAction(row.phase), row.escape) << int(row.phase);
        EXPECT_EQ(defaultAction(row.phase), row.enter) << int(row.phase);
    }
    EXPECT_EQ(footer(PhaseKind::exporting)[0].help, "Stops between two frames. Nothing is saved.");
    EXPECT_EQ(footer(PhaseKind::done)[0].glyph, "search");
}

TEST(ShareSheetLayout, StageMarks)
{
    using Disc = StageMark::Disc;
    const struct {
        ShareStage::State state;
        StageMark mark;
    } rows[] = {
        { ShareStage::State::waiting, { Disc::ring, "", false, false } },
        { ShareStage::State::now, { Disc::spinner, "", false, true } },
        { ShareStage::State::done, { Disc::green, "check", false, true } },
        { ShareStage::State::skipped, { Disc::ring, "", true, false } },
        { ShareStage::State::failed, { Disc::orange, "x", false, true } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(stageMark(row.state), row.mark) << int(row.state);
}

TEST(ShareSheetLayout, TitlesShapesAndLines)
{
    EXPECT_EQ(kindTitle(ShareKind::video), "Video");
    EXPECT_EQ(kindTitle(ShareKind::gif), "GIF");
    EXPECT_EQ(kindTitle(ShareKind::original), "Original kivo");
    using Shape = KivoLook::Shape;
    const std::vector<Shape> three { Shape::landscape, Shape::vertical, Shape::square };
    const std::vector<Shape> four { Shape::landscape, Shape::vertical, Shape::square, Shape::iPhone };
    ShareKivoInfo phone;
    phone.isPhoneKivo = true;
    EXPECT_EQ(offeredShapes(std::nullopt), three);
    EXPECT_EQ(offeredShapes(ShareKivoInfo {}), three);
    EXPECT_EQ(offeredShapes(phone), four);
    QStringList titles;
    for (Shape s : four)
        titles << shapeTitle(s);
    EXPECT_EQ(titles, (QStringList { "16:9", "Vertical", "Square", "Device" }));
    EXPECT_EQ(resultWord(true), "Copied");
    EXPECT_EQ(resultWord(false), "Saved");
    EXPECT_EQ(tileAccessibleName("1080p", "74 MB"), "1080p, about 74 MB");
    EXPECT_EQ(folderHelp("/srv/shares/"), "Choose where shares are saved: /srv/shares");
    EXPECT_EQ(savedFileLine("/srv/shares/Talk.mp4"), QStringLiteral("srv \u203A shares \u203A Talk.mp4"));
}

TEST(ShareSheetView, ReadsTheSheetForItsView)
{
    Sheet sheet;
    ShareSheetView& view = *sheet.view;
    EXPECT_EQ(view.title(), "A talk");
    EXPECT_EQ(view.phase(), "choosing");
    EXPECT_EQ(view.mainArea(), "choices");
    EXPECT_EQ(view.shape(), "16:9");
    EXPECT_EQ(view.shapes().size(), 3);
    EXPECT_EQ(view.kind(), "video");
    EXPECT_FALSE(view.dimmed());

    auto tileNames = [&] {
        QStringList names;
        for (const QVariant& tile : view.qualities())
            names << tile.toMap().value("name").toString();
        return names;
    };
    EXPECT_EQ(tileNames(), (QStringList { "720p", "1080p", "4K" }));
    EXPECT_TRUE(view.qualities()[1].toMap().value("selected").toBool());
    view.chooseKind("gif");
    EXPECT_EQ(tileNames(), (QStringList { "Small", "Medium", "Large" }));
    // A 60-second GIF at the chosen Medium: 60 × 1,700,000 + 50,000 bytes.
    EXPECT_EQ(view.estimate(), "102 MB");
    view.chooseQuality("720p");
    EXPECT_EQ(view.estimate(), "54 MB");
    view.chooseKind("original");
    EXPECT_TRUE(view.dimmed());
    view.chooseQuality("4K");
    EXPECT_EQ(sheet.model->quality(), ShareQuality::p720);
    view.chooseShape("1:1");
    EXPECT_EQ(view.shape(), "16:9");
    view.chooseKind("video");
    view.chooseShape("1:1");
    EXPECT_EQ(view.shape(), "1:1");
    EXPECT_EQ(sheet.document->edits().look.shape, KivoLook::Shape::square);
    // Names the sheet does not know change nothing.
    view.chooseKind("movie");
    view.chooseShape("4:3");
    EXPECT_EQ(view.kind(), "video");
    EXPECT_EQ(view.shape(), "1:1");

    Sheet phone(true);
    EXPECT_EQ(phone.view->shapes().size(), 4);
}

TEST(ShareSheetView, FooterActionsFollowThePhase)
{
    Sheet sheet;
    ShareSheetView& view = *sheet.view;
    // Escape in the choices cancels; a button of another phase does nothing.
    view.act("reveal");
    view.act("tryAgain");
    EXPECT_TRUE(sheet.revealed.isEmpty());
    view.cancelKey();
    EXPECT_EQ(sheet.closes, 1);

    // Return saves.
    view.defaultKey();
    EXPECT_EQ(view.phase(), "exporting");
    EXPECT_EQ(view.mainArea(), "progress");
    EXPECT_TRUE(view.stages().isEmpty());
    EXPECT_EQ(view.footline(), "");
    ASSERT_TRUE(kivo::test::waitUntil([&] { return sheet.engine->calls == 1; }, 5000));
    sheet.engine->publish({ stage(ShareStage::ID::read, ShareStage::State::done),
        stage(ShareStage::ID::frames, ShareStage::State::now) });
    ASSERT_EQ(view.stages().size(), 2);
    EXPECT_EQ(view.stages()[1].toMap().value("disc").toString(), "spinner");
    EXPECT_EQ(view.footline(), "Half way");
    EXPECT_DOUBLE_EQ(view.fraction(), 0.5);
    // Return does nothing while exporting; Escape stops.
    view.defaultKey();
    EXPECT_EQ(sheet.closes, 1);
    view.cancelKey();
    EXPECT_TRUE(sheet.model->stopRequested());
    sheet.engine->end(ShareOutcome::finished(sheet.folder + "/A talk.mp4", 2'500'000, 2'000'000, false, std::nullopt));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return view.phase() == "done"; }, 5000));
    EXPECT_EQ(view.resultWord(), "Saved");
    EXPECT_EQ(view.resultBytes(), QStringLiteral("\u00B7 2.5 MB "));
    EXPECT_EQ(view.resultEstimate(), "(estimated 2.0 MB)");
    EXPECT_TRUE(view.savedLine().endsWith(QStringLiteral(" \u203A A talk.mp4")));
    EXPECT_EQ(view.savedHelp(), sheet.folder + "/A talk.mp4");

    view.act("reveal");
    EXPECT_EQ(sheet.revealed, QStringList { sheet.folder + "/A talk.mp4" });
    view.act("copyDone");
    EXPECT_EQ(sheet.clipboard, QStringList { sheet.folder + "/A talk.mp4" });
    EXPECT_EQ(view.note(), "Copied. Paste it into a chat or an email.");
    view.defaultKey();
    EXPECT_EQ(sheet.closes, 2);
}

TEST(ShareSheetView, TryAgainReturnsToTheChoicesAsTheyWere)
{
    Sheet sheet;
    ShareSheetView& view = *sheet.view;
    view.chooseKind("gif");
    view.chooseQuality("4K");
    view.act("copy");
    ASSERT_TRUE(kivo::test::waitUntil([&] { return sheet.engine->calls == 1; }, 5000));
    // "Try again" is not offered while exporting.
    sheet.model->tryAgain();
    EXPECT_EQ(view.phase(), "exporting");
    sheet.engine->end(ShareOutcome::failed("The file could not be written: no room."));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return view.phase() == "failed"; }, 5000));
    // Failed before any stage was shown: the callout tells it.
    EXPECT_EQ(view.mainArea(), "failureCallout");
    EXPECT_EQ(view.failure(), "The file could not be written: no room.");
    view.defaultKey();
    EXPECT_EQ(view.phase(), "choosing");
    EXPECT_EQ(view.kind(), "gif");
    EXPECT_EQ(sheet.model->quality(), ShareQuality::p4K);
    EXPECT_EQ(sheet.engine->calls, 1);
}
