// kivo-test-needs: display pulse
// The voiceover card in a window of its own over the editor's real voiceover model,
// recording noise played through a sound server: its texts and buttons through every state,
// a voiceover added to the kivo and the card going by itself, a too-short attempt that
// stays until Done, and the card as a person sees it (tests/ui/panels/references).

#include "PanelRig.h"

#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "platform/tasks/Uptime.h"
#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "ui/editor/EditorModel.h"
#include "ui/panels/VoiceoverCard.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using namespace panels_test;
using Kind = VoiceoverModel::State::Kind;

namespace
{

// A machine without a microphone: the one place the card's picture needs a stand-in,
// since the sentence of a real failure carries the length that was recorded.
class NoMicrophone final : public VoiceoverRecording
{
public:
    std::optional<VoiceoverFailure> preflight() override { return VoiceoverFailure::noInputDevice(); }
    QFuture<AuthorizationStatus> requestAccess() override
    {
        return QtFuture::makeReadyFuture(AuthorizationStatus::authorized);
    }
    std::expected<void, VoiceoverFailure> start(double, platform::media::MediaTime, const QDateTime&) override
    {
        return std::unexpected(VoiceoverFailure::noInputDevice());
    }
    VoiceoverOutcome finish() override { return VoiceoverOutcome::nothing(VoiceoverFailure::noInputDevice()); }
    void discard() override { }
    double recordedSeconds() const override { return 0; }
};

// The microphone the card records: noise played into an output of its own with a short
// latency and heard from that output's monitor, so each sample reaches Kivo when it is
// "heard", as from a microphone. PulseAudio's sine source will not do: it hands on two
// seconds of tone the moment it starts, stamped before the press, and where the
// voiceover lands is what these tests check.
class Microphone
{
public:
    Microphone()
    {
        static const bool loaded
            = kivo::test::runProgram(
                  "pactl", { "load-module", "module-null-sink", "sink_name=voice", "rate=48000", "channels=1" })
            == 0;
        EXPECT_TRUE(loaded);
        voice_.start("pacat",
            { "--playback", "--device=voice", "--latency-msec=20", "--format=s16le", "--rate=48000", "--channels=1",
                "--volume=8192", "/dev/urandom" });
        EXPECT_TRUE(voice_.waitForStarted(30000)) << voice_.errorString().toStdString();
        EXPECT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "voice.monitor" }), 0);
    }
    ~Microphone()
    {
        voice_.kill();
        voice_.waitForFinished(30000);
    }

private:
    QProcess voice_;
};

const QString kFolder = QStringLiteral("tests/ui/panels/references");
const QString kUrl = QStringLiteral("qrc:/qt/qml/Kivo/Panels/VoiceoverCard.qml");

struct Editor {
    Microphone microphone;
    QString folder = kivo::test::freshFolder(QStringLiteral("voiceover-card"));
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<EditorModel> model;
    std::unique_ptr<VoiceoverCard> card;
    std::unique_ptr<PanelRig> rig;

    explicit Editor(std::shared_ptr<VoiceoverRecording> recorder = nullptr)
    {
        kivo::test::FixtureKivo spec;
        spec.size = QSize(320, 180);
        spec.seconds = 7;
        const auto made = spec.make(folder);
        EXPECT_TRUE(made.has_value());
        kivo = *made;
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [] { return KivoEdits {}; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        // No recorder given: each attempt records the default microphone.
        model = std::make_unique<EditorModel>(*document, *store, QStringLiteral("Kivo"), QStringLiteral("Today"),
            QStringList {}, recorder, CaptionsModel::Transcriber {}, 60);
        card = std::make_unique<VoiceoverCard>(model->voiceover());
        rig = std::make_unique<PanelRig>(kUrl, card.get(), QSize(460, 60));
    }

    VoiceoverModel& voiceover() const { return model->voiceover(); }
    QString text(const char* name) const
    {
        QQuickItem* item = rig->find(name);
        return item ? item->property("text").toString() : QString();
    }
    QQuickItem* button(const QString& action) const { return rig->find("button-" + action); }
    bool waitFor(Kind kind, int ms = 20000) const
    {
        return waitUntil([&] { return voiceover().state().kind == kind; }, ms);
    }
    // Armed at `at` seconds of the recording, as the editor's voiceover button does.
    void arm(double at)
    {
        model->player().seek(at);
        EXPECT_TRUE(waitUntil([&] { return std::abs(model->player().rawTime() - at) < 1e-6; }, kEventCeiling));
        voiceover().buttonPressed();
        EXPECT_TRUE(waitFor(Kind::ready));
    }
};

} // namespace

TEST(VoiceoverCardView, RecordsAVoiceoverAndGoesByItself)
{
    Editor editor;
    ASSERT_TRUE(editor.rig->view);
    EXPECT_FALSE(editor.card->shown());
    editor.arm(1.5);
    EXPECT_TRUE(editor.card->shown());
    EXPECT_EQ(editor.text("headline"), "Talk over the kivo");
    EXPECT_EQ(editor.text("detail"), "Starts at 0:01.5. The kivo plays while you talk; your mic is lowered under it.");
    ASSERT_TRUE(editor.button("cancel") && editor.button("start"));
    EXPECT_TRUE(editor.button("start")->isEnabled());

    // "Start talking": the countdown, with only Cancel usable, then the recording.
    QStringList headlines;
    QObject::connect(editor.card.get(), &VoiceoverCard::changed, [&] {
        if (headlines.isEmpty() || headlines.last() != editor.card->headline())
            headlines << editor.card->headline();
        if (editor.voiceover().state().kind == Kind::countdown) {
            EXPECT_FALSE(editor.card->buttons().value(1).toMap().value("enabled").toBool());
            EXPECT_TRUE(editor.card->buttons().value(0).toMap().value("enabled").toBool());
        }
    });
    // When "Talk in 1" showed and when the first sound was counted: the press lies one
    // countdown step after the first, and the first sample before the second.
    double lastNumberShown = -1, firstSoundSeen = -1;
    QObject::connect(&editor.voiceover(), &VoiceoverModel::stateChanged, [&] {
        const auto state = editor.voiceover().state();
        if (state.kind == Kind::countdown && state.number == 1 && lastNumberShown < 0)
            lastNumberShown = platform::tasks::uptimeSeconds();
    });
    QObject::connect(&editor.voiceover(), &VoiceoverModel::secondsChanged, [&] {
        if (editor.voiceover().seconds() > 0 && firstSoundSeen < 0)
            firstSoundSeen = platform::tasks::uptimeSeconds();
    });
    editor.rig->click(editor.button("start"));
    ASSERT_TRUE(editor.waitFor(Kind::recording));
    EXPECT_TRUE(headlines.contains(QStringLiteral("Talk in 3\u2026")));
    EXPECT_TRUE(headlines.contains(QStringLiteral("Talk in 1\u2026")));
    EXPECT_TRUE(
        headlines.indexOf(QStringLiteral("Talk in 3\u2026")) < headlines.indexOf(QStringLiteral("Talk in 1\u2026")));
    EXPECT_TRUE(waitUntil([&] { return editor.rig->find("button-stop"); }, 5000));
    EXPECT_EQ(editor.text("headline"), "Recording your voice");
    EXPECT_TRUE(editor.rig->find("recordingDot")->isVisible());
    QQuickItem* border = editor.rig->find("cardBorder");
    EXPECT_DOUBLE_EQ(border->property("border").value<QObject*>()->property("width").toDouble(), 1.5);

    // The readout counts with one decimal while the microphone plays in.
    ASSERT_TRUE(waitUntil([&] { return editor.voiceover().seconds() >= 1.2; }, kEventCeiling));
    EXPECT_TRUE(editor.text("detail").endsWith(QStringLiteral(" s \u00B7 press Stop when you are done")));
    EXPECT_TRUE(editor.text("detail").contains(QRegularExpression("^\\d+\\.\\d s ")));
    editor.rig->click(editor.button("stop"));

    ASSERT_TRUE(editor.waitFor(Kind::added)) << editor.voiceover().state().sentence.toStdString();
    EXPECT_EQ(editor.text("headline"), "Voiceover added");
    EXPECT_EQ(editor.text("detail"), editor.voiceover().state().sentence);
    EXPECT_EQ(editor.card->buttons().size(), 0);
    EXPECT_FALSE(editor.rig->find("recordingDot")->isVisible());
    ASSERT_EQ(editor.document->edits().voiceovers.size(), 1);
    const Voiceover added = editor.document->edits().voiceovers.first();
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(editor.kivo.movieURL).dir().filePath(added.file)));
    // It starts where its first sound was heard: at the armed 1.5 s moved by the delay
    // between the press and the first sample, which a busy machine makes longer. Each
    // end keeps a quarter second for the moments the test cannot see.
    ASSERT_GT(lastNumberShown, 0);
    ASSERT_GT(firstSoundSeen, lastNumberShown);
    const double countdownStep = std::chrono::duration<double>(editor.voiceover().countdownStep).count();
    const double longestDelay = std::max(0.0, firstSoundSeen - (lastNumberShown + countdownStep));
    EXPECT_GE(added.start, 1.5 - 0.25);
    EXPECT_LE(added.start, 1.5 + longestDelay + 0.25) << "first sound seen " << longestDelay << " s after the press";
    EXPECT_GT(added.duration, 1.0);

    // The card hides itself a little later.
    EXPECT_TRUE(editor.waitFor(Kind::idle, 10000));
    EXPECT_FALSE(editor.card->shown());
}

TEST(VoiceoverCardView, ArmingAgainKeepsTheCardUp)
{
    Editor editor;
    editor.arm(0.5);
    editor.rig->click(editor.button("start"));
    ASSERT_TRUE(editor.waitFor(Kind::recording));
    ASSERT_TRUE(waitUntil([&] { return editor.voiceover().seconds() >= 1.0; }, kEventCeiling));
    editor.rig->click(editor.button("stop"));
    ASSERT_TRUE(editor.waitFor(Kind::added));
    // Armed again while "Voiceover added" shows: the pending dismissal does nothing.
    editor.voiceover().buttonPressed();
    ASSERT_EQ(editor.voiceover().state().kind, Kind::ready);
    waitUntil([] { return false; }, VoiceoverCard::kDismissalMilliseconds + 600);
    EXPECT_EQ(editor.voiceover().state().kind, Kind::ready);
    editor.rig->click(editor.button("cancel"));
    EXPECT_EQ(editor.voiceover().state().kind, Kind::idle);
}

TEST(VoiceoverCardView, ATooShortAttemptStaysUntilDone)
{
    Editor editor;
    editor.arm(2);
    editor.rig->click(editor.button("start"));
    ASSERT_TRUE(editor.waitFor(Kind::recording));
    ASSERT_TRUE(waitUntil([&] { return editor.rig->find("button-stop"); }, 5000));
    editor.rig->click(editor.button("stop"));
    ASSERT_TRUE(editor.waitFor(Kind::failed)) << int(editor.voiceover().state().kind);
    EXPECT_EQ(editor.text("headline"), "No voiceover this time");
    EXPECT_EQ(editor.text("detail"), editor.voiceover().state().sentence);
    EXPECT_FALSE(editor.text("detail").isEmpty());
    EXPECT_TRUE(editor.document->edits().voiceovers.isEmpty());
    // A failure does not go by itself.
    waitUntil([] { return false; }, VoiceoverCard::kDismissalMilliseconds + 600);
    EXPECT_EQ(editor.voiceover().state().kind, Kind::failed);
    editor.rig->click(editor.button("cancel"));
    EXPECT_EQ(editor.voiceover().state().kind, Kind::idle);
    EXPECT_FALSE(editor.card->shown());
}

TEST(VoiceoverCardView, ReadyPicture)
{
    Editor editor;
    editor.arm(65.0 / 30); // clamped into the kivo
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "voiceover-card-ready", editor.rig->settled()));
}

TEST(VoiceoverCardView, FailedPicture)
{
    Editor editor(std::make_shared<NoMicrophone>());
    editor.arm(1);
    editor.rig->click(editor.button("start"));
    ASSERT_TRUE(editor.waitFor(Kind::failed));
    EXPECT_EQ(editor.text("headline"), "No voiceover this time");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "voiceover-card-failed", editor.rig->settled()));
}
