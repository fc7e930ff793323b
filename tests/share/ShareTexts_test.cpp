// The share model's values, the size estimate and the texts of an export.

#include "share/ShareEngine.h"
#include "share/ShareModel.h"
#include "share/ShareOptions.h"
#include "share/ShareRender.h"
#include "stage/KivoCompositor.h"
#include "support/TestSupport.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace
{

ShareKivo finishedKivo(const QString& movie = QStringLiteral("/nowhere/kivo.mov"))
{
    return ShareKivo { QStringLiteral("Kivo"), movie, std::nullopt };
}

KivoClip clip(double start, double end)
{
    return KivoClip { QUuid::createUuid(), start, end };
}

TEST(ShareModel, RawValuesAndLabelsAreExact)
{
    EXPECT_EQ(rawValue(ShareKind::video), "video");
    EXPECT_EQ(rawValue(ShareKind::original), "original");
    EXPECT_EQ(rawValue(ShareQuality::p4K), "4K");
    EXPECT_EQ(shareKindFromRawValue(u"gif"), ShareKind::gif);
    EXPECT_EQ(shareQualityFromRawValue(u"1080p"), ShareQuality::p1080);
    EXPECT_EQ(shareStageIDFromRawValue(u"copyOriginal"), ShareStage::ID::copyOriginal);
    EXPECT_EQ(shareKindFromRawValue(u"Video"), std::nullopt);
    EXPECT_EQ(shareQualityFromRawValue(u"4k"), std::nullopt);
    EXPECT_EQ(shareStageIDFromRawValue(u""), std::nullopt);

    const char* gif[] = { "Small", "Medium", "Large" };
    const char* movie[] = { "720p", "1080p", "4K" };
    for (size_t i = 0; i < allShareQualities.size(); ++i) {
        EXPECT_EQ(label(allShareQualities[i], ShareKind::gif), gif[i]);
        EXPECT_EQ(label(allShareQualities[i], ShareKind::video), movie[i]);
        EXPECT_EQ(label(allShareQualities[i], ShareKind::original), movie[i]);
    }
}

TEST(ShareModel, EqualityFollowsEveryField)
{
    EXPECT_TRUE(finishedKivo().isFinished());
    ShareKivo edited = finishedKivo();
    edited.edits = KivoEdits {};
    EXPECT_FALSE(edited.isFinished());
    EXPECT_NE(edited, finishedKivo());

    const ShareStage row { ShareStage::ID::frames, "Drawing frames", "", ShareStage::State::now, false };
    ShareStage skipping = row;
    skipping.skips = true;
    EXPECT_NE(row, skipping);

    EXPECT_EQ(ShareDestination::copy(), ShareDestination::copy());
    EXPECT_EQ(ShareDestination::save("/a"), ShareDestination::save("/a"));
    EXPECT_NE(ShareDestination::save("/a"), ShareDestination::save("/b"));
    EXPECT_NE(ShareDestination::save(""), ShareDestination::copy());

    const auto done = [](int64_t estimate, std::optional<QString> note) {
        return ShareOutcome::finished("/a.mp4", 10, estimate, false, std::move(note));
    };
    EXPECT_EQ(done(5, std::nullopt), done(5, std::nullopt));
    EXPECT_NE(done(5, std::nullopt), done(6, std::nullopt));
    EXPECT_NE(done(5, std::nullopt), done(5, QString("")));
    EXPECT_EQ(ShareOutcome::failed("x"), ShareOutcome::failed("x"));
    EXPECT_NE(ShareOutcome::failed("x"), ShareOutcome::stopped());
    EXPECT_EQ(ShareOutcome::stopped(), ShareOutcome::stopped());

    ShareProgress nan;
    nan.fraction = std::nan("");
    EXPECT_NE(nan, nan);
}

TEST(ShareEstimate, SizesFollowKindQualityAndLength)
{
    const double movieBits = 9500000 + 160000;
    struct Case {
        ShareKind kind;
        ShareQuality quality;
        double seconds;
        std::optional<QSizeF> finished;
        int64_t bytes;
    };
    const Case cases[] = {
        { ShareKind::video, ShareQuality::p1080, 60, QSizeF(1920, 1080),
            int64_t(60 * movieBits * 0.125 * 1.02 + 100000) },
        // A portrait movie gets the same pixels, so the same estimate.
        { ShareKind::video, ShareQuality::p1080, 60, QSizeF(1080, 1920),
            int64_t(60 * movieBits * 0.125 * 1.02 + 100000) },
        { ShareKind::video, ShareQuality::p1080, 0, QSizeF(1920, 1080), 100000 },
        { ShareKind::gif, ShareQuality::p720, 0, std::nullopt, 50000 },
        { ShareKind::gif, ShareQuality::p720, 10, std::nullopt, 10 * 900000 + 50000 },
        { ShareKind::gif, ShareQuality::p1080, 10, std::nullopt, 10 * 1700000 + 50000 },
        { ShareKind::gif, ShareQuality::p4K, 10, std::nullopt, 10 * 3600000 + 50000 },
        { ShareKind::original, ShareQuality::p4K, 10, std::nullopt, 0 }, // the movie is missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareEngine::estimate(finishedKivo(), c.kind, c.quality, c.seconds, c.finished), c.bytes)
            << rawValue(c.kind).toStdString() << " " << c.seconds;
    }
    EXPECT_EQ(ShareEngine::bitRate(QSizeF(1920, 1080)), 9500000);
    EXPECT_EQ(ShareOptions::formatBytes(
                  ShareEngine::estimate(finishedKivo(), ShareKind::video, ShareQuality::p1080, 60, QSizeF(1920, 1080))),
        "74 MB");

    // The original's size is the recorded file's.
    const QString movie = kivo::test::freshFolder() + "/kivo.mov";
    kivo::test::put(movie, QByteArray(1234, 'x'));
    EXPECT_EQ(
        ShareEngine::estimate(finishedKivo(movie), ShareKind::original, ShareQuality::p720, 5, std::nullopt), 1234);
}

TEST(ShareEstimate, CanvasFollowsTheShapeOrTheFinishedMovie)
{
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::landscape, 720), QSizeF(1280, 720));
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::landscape, 1080), QSizeF(1920, 1080));
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::landscape, 2160), QSizeF(3840, 2160));
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::vertical, 1080), QSizeF(1080, 1920));
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::square, 1081), QSizeF(1080, 1080));
    EXPECT_EQ(KivoCompositor::canvasFor(KivoLook::Shape::square, std::nan("")), QSizeF(1080, 1080));

    // An edited vertical kivo at 720p is 720 x 1280 pixels.
    ShareKivo vertical = finishedKivo();
    vertical.edits = KivoEdits {};
    vertical.edits->look.shape = KivoLook::Shape::vertical;
    const double bits = double(ShareEngine::bitRate(QSizeF(720, 1280)));
    EXPECT_EQ(ShareEngine::estimate(vertical, ShareKind::video, ShareQuality::p720, 10, std::nullopt),
        int64_t(10 * (bits + 160000) * 0.125 * 1.02 + 100000));
}

TEST(ShareEstimate, PlayedSecondsHonourDeadAir)
{
    EXPECT_EQ(ShareEngine::playedSeconds(finishedKivo(), -1), -1);
    ShareKivo edited = finishedKivo();
    edited.edits = KivoEdits {};
    EXPECT_EQ(ShareEngine::playedSeconds(edited, -1), 0);

    KivoEdits edits;
    edits.plan.skips = { SkipDecision { IdleSpan { 2, 6 }, false, 4 } };
    edits.look.deadAir = true;
    EXPECT_DOUBLE_EQ(ShareEngine::playedSeconds(edits, 10), 7); // 4 s at 4x plays 1 s
    edits.look.deadAir = false;
    EXPECT_DOUBLE_EQ(ShareEngine::playedSeconds(edits, 10), 10);
}

TEST(ShareTexts, BytesAndClock)
{
    const std::pair<int64_t, const char*> bytes[]
        = { { -5, "0 KB" }, { 0, "0 KB" }, { 999400, "999 KB" }, { 999600, "1000 KB" }, { 1000000, "1.0 MB" },
              { 9999999, "10.0 MB" }, { 10000000, "10 MB" }, { 73600000, "74 MB" } };
    for (const auto& [count, text] : bytes)
        EXPECT_EQ(ShareOptions::formatBytes(count), text) << count;

    const std::pair<double, const char*> clocks[] = { { 7, "0:07" }, { 59.9, "0:59" }, { 3599, "59:59" },
        { 3599.99, "59:59" }, { 3600, "1:00:00" }, { 3725, "1:02:05" }, { std::nan(""), "0:00" }, { -3, "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" } };
    for (const auto& [seconds, text] : clocks)
        EXPECT_EQ(ShareOptions::clock(seconds), text) << seconds;
}

TEST(ShareTexts, EnlargementNote)
{
    EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::video, ShareQuality::p4K, QSizeF(1920, 1080)),
        "This kivo was recorded at 1080p, so 4K is enlarged from it, not sharper.");
    EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::video, ShareQuality::p1080, QSizeF(1920, 1078)),
        "This kivo was recorded at 1078p, so 1080p is enlarged from it, not sharper.");
    for (const QSizeF recorded : { QSizeF(1920, 1079), QSizeF(1920, 1080), QSizeF(1, 700) })
        EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::video, ShareQuality::p1080, recorded), std::nullopt);
    EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::gif, ShareQuality::p4K, QSizeF(640, 480)), std::nullopt);
    EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::original, ShareQuality::p4K, QSizeF(640, 480)), std::nullopt);
    EXPECT_EQ(ShareOptions::enlargementNote(ShareKind::video, ShareQuality::p4K, std::nullopt), std::nullopt);
}

TEST(ShareTexts, ProgressRows)
{
    EditPlan plan;
    plan.skips = { SkipDecision { IdleSpan { 1, 2 }, false, 4 }, SkipDecision { IdleSpan { 3, 4 }, false, 4 },
        SkipDecision { IdleSpan { 5, 6 }, false, 4 } };
    plan.cuts = { CutRange { QUuid::createUuid(), 7, 8, std::nullopt } };
    KivoLook look;
    look.deadAir = true;
    EXPECT_EQ(ShareEngine::editTitle(plan, look), "Applying the trim, 3 sped-up pauses and 1 cut");
    look.deadAir = false;
    EXPECT_EQ(ShareEngine::editTitle(plan, look), "Applying the trim and 1 cut");
    plan.cuts.push_back(CutRange { QUuid::createUuid(), 8.5, 9, std::nullopt });
    plan.clips = std::vector<KivoClip> { clip(4, 6), clip(0, 2), clip(2, 3) };
    EXPECT_EQ(ShareEngine::editTitle(plan, look), "Applying the trim and 3 clips in their new order");

    EXPECT_EQ(ShareEngine::framesTitle(std::nullopt, 5, false), "Drawing frames");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> {}, 5, true), "Rendered");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> {}, 5, false), "Rendering the staged kivo");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 3 }, 5, true), "Rendered 1 zoom");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 0, 120, 480 }, 200, false), "Rendering zooms 2 of 3");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 300 }, 0, false), "Rendering zooms 1 of 1");
    // A zoom counts once its first frame is drawn: `done` frames drawn are frames 0 to done - 1.
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 0, 0, 0, 900 }, 0, false), "Rendering zooms 1 of 4");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 0, 0, 0, 900 }, 1, false), "Rendering zooms 3 of 4");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 0, 120, 480 }, 120, false), "Rendering zooms 1 of 3");
    EXPECT_EQ(ShareEngine::framesTitle(std::vector<int64_t> { 0, 120, 480 }, 121, false), "Rendering zooms 2 of 3");

    const ShareStage on = ShareEngine::captionsStage(2);
    EXPECT_EQ(on,
        (ShareStage { ShareStage::ID::captions, "Burning in captions", "2 lines", ShareStage::State::waiting, false }));
    EXPECT_EQ(ShareEngine::captionsStage(1).detail, "1 line");
    EXPECT_EQ(ShareEngine::captionsStage(0),
        (ShareStage { ShareStage::ID::captions, "Captions are off", "skipped", ShareStage::State::waiting, true }));

    EXPECT_EQ(ShareEngine::renderFootline(0.42, 1260, 3000), "42% \u00B7 frame 1,260 of 3,000");
    EXPECT_EQ(ShareEngine::renderFootline(1.7, 1, 1), "100% \u00B7 frame 1 of 1");
    EXPECT_EQ(ShareEngine::renderFootline(-0.2, 0, 0), "0% \u00B7 frame 0 of 0");
    EXPECT_EQ(ShareEngine::renderFootline(std::nan(""), 0, 0), "0% \u00B7 frame 0 of 0");
    EXPECT_EQ(ShareEngine::count(1234567), "1,234,567");
    EXPECT_EQ(ShareEngine::kindFormat(ShareKind::video, QSizeF(1920, 1080)), "1920\u00D71080 \u00B7 mp4");
    EXPECT_EQ(ShareEngine::kindFormat(ShareKind::gif, QSizeF(1152.7, 648)), "1152\u00D7648 \u00B7 gif");
}

TEST(ShareTexts, ZoomStartsLandOnTheOutput)
{
    EditPlan plan;
    plan.trimIn = 2;
    ZoomBlock inTrim;
    inTrim.start = 1;
    inTrim.end = 3;
    ZoomBlock later;
    later.start = 5;
    later.end = 6;
    ZoomBlock backwards;
    backwards.start = 7;
    backwards.end = 6;
    plan.zooms = { later, inTrim, backwards };
    EXPECT_EQ(ShareEngine::zoomStartFrames(plan, 10, 60), (std::vector<int64_t> { 0, 180 }));
}

TEST(ShareRenderFailure, SentencesAreWhole)
{
    using ShareRender::Failure;
    EXPECT_EQ(Failure::unreadable("kivo.mov has no picture in it").errorDescription(),
        "The kivo could not be read: kivo.mov has no picture in it. Nothing was saved and your kivo is untouched. "
        "Share again; if it keeps happening, record the kivo again.");
    // A text that ends with a full stop keeps it, right before the sentence's own.
    EXPECT_EQ(Failure::writer("No space left.").errorDescription(),
        "The file could not be written: No space left.. Nothing was saved and your kivo is untouched. "
        "Check there is free space where it saves, then share again.");
    EXPECT_EQ(Failure::stopped().errorDescription(), "Stopped. Nothing was saved.");
    EXPECT_EQ(Failure::stalled().errorDescription(),
        "Sharing made no progress for 30 seconds and was stopped. Nothing was saved and your kivo is untouched. "
        "Share again; a smaller quality is faster.");
    EXPECT_EQ(Failure::emptyEdit().errorDescription(),
        "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again.");
    EXPECT_EQ(Failure::writer("a"), Failure::writer("a"));
    EXPECT_NE(Failure::writer("a"), Failure::unreadable("a"));
    EXPECT_EQ(ShareRender::Output::video(5), ShareRender::Output::video(5));
    EXPECT_NE(ShareRender::Output::video(5), ShareRender::Output::video(6));
    EXPECT_NE(ShareRender::Output::video(0), ShareRender::Output::gif());
}

} // namespace
