#include "SpokenMovie.h"
#include "captions/BetterCaptions.h"
#include "captions/CaptionsModel.h"
#include "captions/WhisperCaptionEngine.h"
#include "edit/KivoDocument.h"
#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using Surfaces::CaptionsModel;
using State = CaptionsModel::State;

namespace
{

class PlayerDouble final : public Surfaces::CaptionsPreview
{
public:
    void setCaptions(const CaptionTrack& track) override
    {
        calls << QStringLiteral("captions %1").arg(track.lines.size());
    }
    void scheduleRebuild(bool asset) override
    {
        calls << (asset ? QStringLiteral("rebuild asset") : QStringLiteral("rebuild"));
    }
    void pause() override { calls << QStringLiteral("pause"); }
    void seek(double raw) override { calls << QStringLiteral("seek %1").arg(raw); }
    QStringList calls;
};

class LayoutDouble final : public Surfaces::PreviewLayout
{
public:
    QRectF slot() const override { return { 0, 0, 800, 450 }; }
    double overlayUnit() const override { return 1; }
    std::optional<QRectF> captionBand(const QStringList& texts) const override
    {
        ++layouts;
        return QRectF(0, 400, 10.0 * texts.join(QString()).size(), 40);
    }
    mutable int layouts = 0;
};

CaptionTrack trackOf(std::initializer_list<const char*> texts)
{
    CaptionTrack track;
    double t = 0;
    for (const char* text : texts) {
        track.lines.push_back(CaptionLine { QString::fromUtf8(text), t, t + 1 });
        t += 3;
    }
    return track;
}

// A kivo in a fresh folder, its document, and a model whose pass answers what the
// test puts in `answer`, a moment later as a real pass would.
struct Kivo {
    QString folder = kivo::test::freshFolder(QStringLiteral("kivos"));
    QString movie = folder + "/Kivo 1.mov";
    std::unique_ptr<KivoDocument> document;
    PlayerDouble player;
    std::optional<CaptionOutcome<CaptionTrack>> answer;
    std::unique_ptr<CaptionsModel> model;
    QList<std::pair<int, bool>> written;

    explicit Kivo(std::optional<QString> captionsFile = std::nullopt)
    {
        kivo::test::put(movie, "movie");
        auto result = KivoDocument::open(movie, 10, false, [&] {
            KivoEdits edits;
            edits.captionsFile = captionsFile;
            return edits;
        });
        document = std::move(result.document());
        makeModel();
    }
    void makeModel()
    {
        model = std::make_unique<CaptionsModel>(
            *document, player, [this](const QString&, double, CaptionsModel::TrackDone done) {
                if (!answer)
                    return; // never answers: the pass keeps running
                QTimer::singleShot(10, [done, a = *answer] { done(a); });
            });
        model->onWritten = [this](int count, bool opened) { written.append({ count, opened }); };
    }
    bool pass(bool open = true)
    {
        model->transcribe(open);
        return kivo::test::waitUntil([&] { return model->state().kind != State::Kind::transcribing; });
    }
};

} // namespace

TEST(CaptionsModel, APassWritesRecordsAndTurnsCaptionsOn)
{
    for (const bool open : { true, false }) {
        SCOPED_TRACE(open);
        Kivo k;
        EXPECT_EQ(k.model->buttonTitle(), QStringLiteral("Captions"));
        k.answer = trackOf({ "Hello there", "General Kenobi" });
        if (open)
            k.model->buttonPressed();
        else
            k.model->transcribe(false);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return k.model->state() == State::idle(); }));
        EXPECT_EQ(CaptionTrack::read(k.movie), trackOf({ "Hello there", "General Kenobi" }));
        EXPECT_EQ(k.document->edits().captionsFile, QStringLiteral("Kivo 1.captions.json"));
        EXPECT_TRUE(k.document->edits().look.captions);
        EXPECT_EQ(k.model->lines().size(), 2u);
        EXPECT_EQ(k.player.calls, (QStringList { "captions 2", "rebuild" }));
        EXPECT_EQ(k.model->isOpen(), open);
        EXPECT_EQ(k.written, (QList<std::pair<int, bool>> { { 2, open } }));
        EXPECT_TRUE(k.model->buttonIsOn());
        EXPECT_EQ(k.model->buttonTitle(), QStringLiteral("Captions on"));

        // The lines come back when the kivo opens again.
        k.makeModel();
        EXPECT_EQ(k.model->lines().size(), 2u);
    }
}

TEST(CaptionsModel, AFailedPassLeavesTheOldCaptions)
{
    const struct {
        const char* name;
        CaptionOutcome<CaptionTrack> answer;
        QString sentence;
    } cases[] = {
        { "no sound", std::unexpected(CaptionError::noAudio()), CaptionError::noAudio().description() },
        { "no words", CaptionTrack {},
            "No speech was heard in this kivo, so there are no captions to show. Record with the microphone on, or "
            "add a voiceover, then try Captions again." },
        { "another error", std::unexpected(CaptionFailure::Passed { "KivoMedia", 2, "The movie is damaged." }),
            "Captions could not be written: The movie is damaged. Nothing was changed; press Captions to try again." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kivo k;
        k.answer = trackOf({ "old line" });
        ASSERT_TRUE(k.pass());
        k.answer = c.answer;
        k.player.calls.clear();
        ASSERT_TRUE(k.pass());
        EXPECT_EQ(k.model->state(), State::failed(c.sentence));
        EXPECT_EQ(k.model->lines().size(), 1u);
        EXPECT_EQ(CaptionTrack::read(k.movie), trackOf({ "old line" }));
        EXPECT_TRUE(k.player.calls.isEmpty());
    }

    Kivo k;
    k.answer = trackOf({ "new" });
    {
        platform::files::FailWrites refuse(k.folder, 28);
        ASSERT_TRUE(k.pass());
    }
    EXPECT_EQ(k.model->state().kind, State::Kind::failed);
    EXPECT_TRUE(k.model->state().sentence.startsWith("Kivo could not save the captions beside this kivo ("));
    EXPECT_TRUE(k.model->lines().empty());
    EXPECT_FALSE(k.document->edits().captionsFile);
}

TEST(CaptionsModel, ButtonWhileAPassRunsAndOnOpening)
{
    Kivo k;
    k.model->transcribe(true);
    k.model->buttonPressed();
    EXPECT_EQ(k.model->buttonTitle(), QStringLiteral("Transcribing on this computer \u00B7 0 s"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return k.model->state() == State::transcribing(1); }, 3000));
    EXPECT_EQ(k.model->buttonTitle(), QStringLiteral("Transcribing on this computer \u00B7 1 s"));

    // A file the edits record but that is broken opens with no lines; a file the
    // edits do not record is not read.
    Kivo broken(QStringLiteral("Kivo 1.captions.json"));
    kivo::test::put(CaptionTrack::fileBeside(broken.movie), "{\"lines\":[{\"text\":1}]}");
    broken.makeModel();
    EXPECT_TRUE(broken.model->lines().empty());
    Kivo unrecorded;
    ASSERT_TRUE(trackOf({ "stray" }).write(unrecorded.movie));
    unrecorded.makeModel();
    EXPECT_TRUE(unrecorded.model->lines().empty());
    unrecorded.answer = trackOf({ "fresh" });
    unrecorded.model->buttonPressed();
    EXPECT_EQ(unrecorded.model->state(), State::transcribing(0)) << "no lines: the button starts a pass";
}

TEST(CaptionsModel, EditingJumpingAndTheBand)
{
    Kivo k;
    k.answer = trackOf({ "one", "two" });
    ASSERT_TRUE(k.pass());
    k.player.calls.clear();

    k.model->setText("x", -1);
    k.model->setText("x", 2);
    k.model->setText("one", 0);
    EXPECT_TRUE(k.player.calls.isEmpty()) << "out of range or unchanged writes nothing";
    k.model->setText("   ", 1);
    EXPECT_EQ(CaptionTrack::read(k.movie).lines[1].text, QStringLiteral("   "));
    k.model->setText("", 0);
    EXPECT_EQ(CaptionTrack::read(k.movie).lines.size(), 2u);
    EXPECT_EQ(CaptionTrack::read(k.movie).lines[0].text, QString());
    {
        platform::files::FailWrites refuse(k.folder, 5);
        k.model->setText("kept", 0);
    }
    EXPECT_EQ(k.model->lines()[0].text, QStringLiteral("kept"));
    EXPECT_TRUE(k.model->state().sentence.startsWith("Kivo could not save that caption ("));
    EXPECT_EQ(CaptionTrack::read(k.movie).lines[0].text, QString()) << "the file keeps its old content";

    k.player.calls.clear();
    k.model->jump(1);
    k.model->jump(5);
    EXPECT_EQ(k.player.calls, (QStringList { "pause", "seek 3.05" }));

    k.model->showOnVideo(false);
    EXPECT_FALSE(k.document->edits().look.captions);
    k.model->showOnVideo(true);
    EXPECT_TRUE(k.document->edits().look.captions);
    Kivo none;
    none.model->showOnVideo(true);
    EXPECT_FALSE(none.document->edits().look.captions) << "no captions file recorded";

    LayoutDouble layout;
    const auto band = k.model->captionBand(layout);
    EXPECT_EQ(k.model->captionBand(layout), band);
    EXPECT_EQ(layout.layouts, 1);
    k.model->setText("kepT", 0);
    k.model->captionBand(layout);
    EXPECT_EQ(layout.layouts, 2);
}

TEST(CaptionsModel, APassOnARealKivoGoesThroughTheRouter)
{
    // No model is downloaded here, so the router's choice is the system recognizer.
    const QString folder = kivo::test::freshFolder(QStringLiteral("spoken"));
    const kivo::test::SpokenMovie spoken = kivo::test::spokenMovie(folder);
    const double duration = kivo::test::durationOf(spoken.path);
    auto opened = KivoDocument::open(spoken.path, duration, false, [] { return KivoEdits {}; });
    ASSERT_TRUE(opened.document());
    PlayerDouble player;
    CaptionsModel model(*opened.document(), player);
    ASSERT_EQ(BetterCaptions::engine(), CaptionEngineKind::apple);

    model.buttonPressed();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.state().kind != State::Kind::transcribing; }, 60000));
    ASSERT_EQ(model.state(), State::idle()) << model.state().sentence.toStdString();
    EXPECT_FALSE(model.lines().empty());
    EXPECT_EQ(CaptionTrack::read(spoken.path).lines, model.lines());
    EXPECT_EQ(opened.document()->edits().captionsFile, QStringLiteral("Spoken.captions.json"));
    EXPECT_TRUE(opened.document()->edits().look.captions);
    EXPECT_TRUE(model.isOpen());
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(BetterCaptions::router().lastFallback(), std::nullopt);

    // A Whisper model that will not load falls back to the system recognizer, with
    // the router's notice for the person.
    const QString modelFolder = folder + "/model";
    QDir().mkpath(modelFolder);
    kivo::test::put(modelFolder + "/ggml-model.bin", QByteArray("not a ggml model at all"));
    QStringList log;
    CaptionEngineRouter router(
        [modelFolder](const QString& url, double seconds, const platform::tasks::Cancellation& task) {
            return WhisperCaptionEngine::transcribe(url, seconds, modelFolder, &task);
        },
        BetterCaptions::applePass, [] { return CaptionEngineKind::whisper; },
        [&log](const QString& line) { log << line; });
    model.passRunner = [&router](const QString& url, double seconds, CaptionsModel::PassDone done) {
        router.transcribe(url, seconds, nullptr, std::move(done));
    };
    model.transcribe(false);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.state().kind != State::Kind::transcribing; }, 60000));
    ASSERT_EQ(model.state(), State::idle()) << model.state().sentence.toStdString();
    ASSERT_TRUE(router.lastFallback());
    EXPECT_EQ(model.notice(),
        "Better captions ran into a problem (" + *router.lastFallback()
            + "), so these captions came from the system recognizer.");
    EXPECT_EQ(log.size(), 1);
    EXPECT_FALSE(model.lines().empty());

    // A movie without sound fails before any engine runs, and the captions stay.
    const QString mute = kivo::test::movieWithout(folder, false);
    auto muteOpened = KivoDocument::open(mute, 3, false, [] { return KivoEdits {}; });
    CaptionsModel muteModel(*muteOpened.document(), player);
    muteModel.transcribe(true);
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return muteModel.state().kind != State::Kind::transcribing; }, kEventCeiling));
    EXPECT_EQ(muteModel.state(), State::failed(CaptionError::noAudio().description()));
}
