// kivo-test-needs: pulse
//
// The editor model and its gestures over a real kivo folder and its editing
// document: selection, keys, drags, refusals, toasts and the save of the edits.

#include "edit/EditPlanJson.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "platform/files/Files.h"
#include "ui/editor/EditorModel.h"

#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include "EditorTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using Grab = EditorModel::Grab;
using Key = EditorModel::Key;
using editor_test::undoSteps;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A recorder that refuses at once, so the voiceover card shows a failure.
class RefusingRecorder final : public VoiceoverRecording
{
public:
    VoiceoverOutcome result = VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0));
    bool refuse = true;

    std::optional<VoiceoverFailure> preflight() override
    {
        if (refuse)
            return VoiceoverFailure::inputRefused(QStringLiteral("no microphone here"));
        return std::nullopt;
    }
    QFuture<AuthorizationStatus> requestAccess() override
    {
        return QtFuture::makeReadyFuture(AuthorizationStatus::authorized);
    }
    std::expected<void, VoiceoverFailure> start(double, platform::media::MediaTime, const QDateTime&) override
    {
        return {};
    }
    VoiceoverOutcome finish() override { return result; }
    void discard() override { }
    double recordedSeconds() const override { return 0; }
};

// One real kivo made by the fixture maker, opened for editing.
struct Editor {
    QString folder = kivo::test::freshFolder(QStringLiteral("editor"));
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::shared_ptr<RefusingRecorder> recorder = std::make_shared<RefusingRecorder>();
    std::unique_ptr<EditorModel> model;

    explicit Editor(const KivoEdits& first = {}, double saveDelay = 0.4, bool withPointer = true)
    {
        auto made = kivo::test::FixtureKivo {}.make(folder);
        EXPECT_TRUE(made.has_value());
        kivo = *made;
        if (!withPointer)
            QFile::remove(platform::files::sidecarPath(kivo.movieURL, QStringLiteral("cursor.json")));
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [&] { return first; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        model = std::make_unique<EditorModel>(*document, *store, QStringLiteral("Fixture"), QStringLiteral("Today"),
            QStringList {}, recorder, CaptionsModel::Transcriber {}, saveDelay);
    }

    QString editsURL() const { return KivoEdits::editsURL(kivo.movieURL); }
    KivoPlayer4& player() { return model->player(); }
    double duration() const { return document->duration(); }

    StripObject object(StripObject::Kind kind, const QString& id) const
    {
        for (const StripObject& o : document->edits().stripObjects())
            if (o.kind == kind && o.id == id)
                return o;
        ADD_FAILURE() << "no such object";
        return {};
    }
    QUuid onlyClip() const
    {
        const auto clips = document->edits().plan.resolvedClips(document->duration());
        EXPECT_EQ(clips.size(), 1u);
        return clips.front().id;
    }
};

ino_t inode(const QString& path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(EditorModel, SelectingMovesThePlayheadIntoTheObjectOnlyFromOutside)
{
    Editor e;
    struct Case {
        const char* name;
        double playhead;
        double start, end;
        double after;
    };
    const Case cases[] = {
        { "a short object from before: its middle", 0, 2, 2.4, 2.2 },
        { "a long object: 0.9 s in", 0, 1, 5, 1.9 },
        { "from after it", 6, 1, 5, 1.9 },
        { "never closer than 0.05 s to its end", 0, 1, 1.06, 1.01 },
        { "inside: the playhead stays", 3, 2, 4, 3 },
        { "on its start: stays", 2, 2, 4, 2 },
    };
    for (const Case& c : cases) {
        e.player().seek(c.playhead);
        e.model->select(StripObject { StripObject::Kind::blur, QStringLiteral("b"), c.start, c.end, 0 });
        EXPECT_NEAR(e.player().rawTime(), c.after, 1e-9) << c.name;
        EXPECT_FALSE(e.model->isAiming()) << c.name;
    }

    // A zoom is aimed while selected; nothing selected aims nothing.
    const QUuid zoom = e.document->addZoom(4, { 0.5, 0.5 });
    const StripObject pill = e.object(StripObject::Kind::zoom, planjson::uuidText(zoom));
    e.model->select(pill);
    EXPECT_TRUE(e.model->isAiming());
    EXPECT_EQ(e.model->selectedZoomID(), zoom);
    EXPECT_EQ(e.player().aimingZoom(), zoom);
    EXPECT_EQ(e.model->selectedObject(), pill);
    e.model->select(std::nullopt);
    EXPECT_FALSE(e.model->selection().has_value());
    EXPECT_FALSE(e.model->isAiming());
    EXPECT_FALSE(e.player().aimingZoom().has_value());

    // Clips by id; an unknown clip changes nothing.
    e.model->select(QUuid::createUuid());
    EXPECT_FALSE(e.model->selection().has_value());
    const QUuid clip = e.onlyClip();
    e.model->select(clip);
    ASSERT_TRUE(e.model->selectedClip().has_value());
    EXPECT_EQ(e.model->selectedClip()->id, clip);
    EXPECT_EQ(e.model->selectedObject()->kind, StripObject::Kind::clip);
}

TEST(EditorModel, EscapeClosesTheNearestThingFirst)
{
    Editor e;
    const QUuid zoom = e.document->addZoom(2, { 0.5, 0.5 });
    e.model->select(e.object(StripObject::Kind::zoom, planjson::uuidText(zoom)));
    e.model->captions().setIsOpen(true);
    // The voiceover card shows a failure: armed, started, refused.
    e.model->voiceover().buttonPressed();
    e.model->voiceover().start();
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] { return e.model->voiceover().state().kind == VoiceoverModel::State::Kind::failed; }));

    struct Step {
        const char* name;
        bool used;
        bool voiceoverIdle, captionsOpen, selected;
    };
    const Step steps[] = {
        { "the voiceover card goes first", true, true, true, true },
        { "then the captions list", true, true, false, true },
        { "then the selection", true, true, false, false },
        { "then nothing is left", false, true, false, false },
    };
    for (const Step& s : steps) {
        EXPECT_EQ(e.model->handle(Key::escape), s.used) << s.name;
        EXPECT_EQ(e.model->voiceover().state().kind == VoiceoverModel::State::Kind::idle, s.voiceoverIdle) << s.name;
        EXPECT_EQ(e.model->captions().isOpen(), s.captionsOpen) << s.name;
        EXPECT_EQ(e.model->selection().has_value(), s.selected) << s.name;
    }

    // Delete without a selection is left to others; with one it removes it.
    EXPECT_FALSE(e.model->handle(Key::delete_));
    e.model->select(e.object(StripObject::Kind::zoom, planjson::uuidText(zoom)));
    EXPECT_TRUE(e.model->handle(Key::delete_));
    EXPECT_TRUE(e.document->edits().plan.zooms.empty());
    EXPECT_FALSE(e.model->selection().has_value());
    // Redo is used even with nothing to redo, and says nothing.
    const int serial = e.model->toastSerial();
    EXPECT_TRUE(e.model->handle(Key::redo));
    EXPECT_EQ(e.model->toastSerial(), serial);
    EXPECT_TRUE(e.model->handle(Key::undo));
    EXPECT_EQ(e.document->edits().plan.zooms.size(), 1u);
    EXPECT_TRUE(e.model->handle(Key::redo));
    EXPECT_TRUE(e.document->edits().plan.zooms.empty());
}

TEST(EditorModel, SpacePlaysPausesAndStopsARecordingVoiceover)
{
    Editor e;
    e.recorder->refuse = false;
    e.model->voiceover().countdownStep = std::chrono::nanoseconds(0);
    const QFuture<void> loading = e.player().load();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return loading.isFinished(); }, kEventCeiling));

    EXPECT_TRUE(e.model->handle(Key::space));
    EXPECT_TRUE(e.player().isPlaying());
    EXPECT_TRUE(e.model->handle(Key::space));
    EXPECT_FALSE(e.player().isPlaying());

    e.player().seek(1);
    e.model->voiceover().buttonPressed();
    e.model->voiceover().start();
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] { return e.model->voiceover().state().kind == VoiceoverModel::State::Kind::recording; }));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return e.player().rawTime() > 1.2; }, kEventCeiling));
    // While it records, the growing voiceover already lies on the strip.
    const QList<StripObject> strip = e.model->stripObjects();
    ASSERT_EQ(strip.size(), 1);
    EXPECT_EQ(strip.front().id, QStringLiteral("voiceover-recording"));
    EXPECT_EQ(strip.front().kind, StripObject::Kind::voiceover);
    EXPECT_DOUBLE_EQ(strip.front().start, 1);
    EXPECT_GT(strip.front().end, 1.2);

    EXPECT_TRUE(e.model->handle(Key::space));
    EXPECT_NE(e.model->voiceover().state().kind, VoiceoverModel::State::Kind::recording);
    EXPECT_TRUE(e.model->stripObjects().isEmpty());
}

TEST(EditorModel, UndoSaysWhatItDidAndDropsAVanishedSelection)
{
    Editor e;
    e.model->undo();
    EXPECT_EQ(e.model->toast(), QStringLiteral("Nothing to undo"));
    EXPECT_FALSE(e.document->isDirty());
    EXPECT_FALSE(e.model->editedSinceOpen());

    e.model->addZoom(2.0);
    ASSERT_EQ(e.document->edits().plan.zooms.size(), 1u);
    EXPECT_TRUE(e.model->editedSinceOpen());
    EXPECT_TRUE(e.model->isAiming());
    ASSERT_TRUE(e.player().aimingZoom().has_value());
    e.model->undo();
    EXPECT_EQ(e.model->toast(), QStringLiteral("Undone"));
    EXPECT_TRUE(e.document->edits().plan.zooms.empty());
    EXPECT_FALSE(e.model->selection().has_value());
    EXPECT_FALSE(e.model->isAiming());
    EXPECT_FALSE(e.player().aimingZoom().has_value());
}

TEST(EditorModel, AddingZoomsAndBlurs)
{
    {
        // Close to a clip's end the zoom starts 0.4 s before it and lasts 0.4 s.
        Editor e;
        const double end = e.duration();
        e.player().seek(end - 0.1);
        e.model->addZoom();
        ASSERT_EQ(e.document->edits().plan.zooms.size(), 1u);
        const ZoomBlock z = e.document->edits().plan.zooms.front();
        EXPECT_NEAR(z.start, end - 0.4, 1e-9);
        EXPECT_NEAR(z.end - z.start, 0.4, 1e-9);
        EXPECT_EQ(e.model->selectedZoomID(), z.id);
        // The zoom is centred where the pointer is a second later, on the recording.
        const QPointF at = e.model->pointer(z.start + 1);
        EXPECT_DOUBLE_EQ(z.centerX, std::clamp(at.x(), 0.0, 1.0));
        EXPECT_DOUBLE_EQ(z.centerY, std::clamp(at.y(), 0.0, 1.0));

        e.player().seek(3);
        e.model->addBlur();
        ASSERT_EQ(e.document->edits().plan.masks.size(), 1u);
        EXPECT_EQ(e.model->selection()->kind, StripObject::Kind::blur);
        EXPECT_FALSE(e.model->isAiming());
    }
    {
        // The pointer recording: resting in the fixture's pause, the centre without one.
        Editor e;
        ASSERT_TRUE(e.model->track().has_value());
        const QPointF resting = e.model->pointer(3.0);
        EXPECT_EQ(e.model->pointer(4.0), resting);
        EXPECT_NE(e.model->pointer(1.0), resting);
        EXPECT_EQ(e.model->pointer(kNaN), QPointF(0.5, 0.5));
    }
    Editor bare({}, 0.4, false);
    EXPECT_FALSE(bare.model->track().has_value());
    EXPECT_EQ(bare.model->pointer(3.0), QPointF(0.5, 0.5));
    bare.model->addZoom(1.0);
    ASSERT_EQ(bare.document->edits().plan.zooms.size(), 1u);
    EXPECT_EQ(bare.document->edits().plan.zooms.front().centerX, 0.5);
    EXPECT_EQ(bare.document->edits().plan.zooms.front().centerY, 0.5);
}

TEST(EditorModel, ObjectDragSpansAndPlayhead)
{
    struct Case {
        const char* name;
        Grab grab;
        double delta;
        // Expected span: start and end given from the recording's start, or (when
        // fromEnd) as distances before its end.
        double start, end;
        bool fromEnd;
        double playhead; // likewise
    };
    // A zoom from 2 s to 3.8 s.
    const Case cases[] = {
        { "body right", Grab::body, 1, 3, 4.8, false, 3.9 },
        { "body past the end keeps its length", Grab::body, 10, 1.8, 0, true, 0.9 },
        { "body past the start", Grab::body, -5, 0, 1.8, false, 0.9 },
        { "start right", Grab::start, 0.5, 2.5, 3.8, false, 3.28 },
        { "start past the end keeps 0.3 s", Grab::start, 2, 3.5, 3.8, false, 3.68 },
        { "start before 0", Grab::start, -3, 0, 3.8, false, 0.9 },
        { "end left keeps 0.3 s", Grab::end, -2, 2, 2.3, false, 2.25 },
        { "end past the recording", Grab::end, 10, 2, 0, false, 0 },
    };
    for (const Case& c : cases) {
        Editor e;
        const QUuid id = e.document->addZoom(2, { 0.5, 0.5 });
        const StripObject pill = e.object(StripObject::Kind::zoom, planjson::uuidText(id));
        ASSERT_DOUBLE_EQ(pill.end, 3.8);
        const double D = e.duration();
        e.model->beginDrag(pill, c.grab);
        EXPECT_FALSE(e.model->isAiming());
        e.model->dragObject(c.delta * 0.5);
        e.model->dragObject(kNaN);
        e.model->dragObject(c.delta);
        e.model->endDrag();
        const ZoomBlock z = *e.document->zoom(id);
        const bool lastCase = c.grab == Grab::end && c.delta == 10;
        const double wantStart = c.fromEnd ? D - c.start : c.start;
        const double wantEnd = c.fromEnd ? D - c.end : (lastCase ? D : c.end);
        const double wantPlayhead = lastCase ? D - 0.05 : (c.fromEnd ? wantStart + c.playhead : c.playhead);
        EXPECT_NEAR(z.start, wantStart, 1e-9) << c.name;
        EXPECT_NEAR(z.end, wantEnd, 1e-9) << c.name;
        EXPECT_NEAR(e.player().rawTime(), wantPlayhead, 1e-9) << c.name;
        EXPECT_EQ(undoSteps(*e.document), 2) << c.name << ": the zoom's creation and the drag";
    }
}

TEST(EditorModel, ADragOutAndBackIsOneUndoStepAndReturnsExactly)
{
    for (const Grab grab : { Grab::body, Grab::start, Grab::end }) {
        Editor e;
        const QUuid id = e.document->addZoom(2, { 0.25, 0.75 });
        // Placed by hand, so its centre stays where the person put it.
        e.document->aimZoom(id, 0.25, 0.75);
        const KivoEdits before = e.document->edits();
        const int stepsBefore = 2;
        const StripObject pill = e.object(StripObject::Kind::zoom, planjson::uuidText(id));
        e.model->beginDrag(pill, grab);
        for (double d : { 0.1, 0.37, 1.3, 2.9, 0.7, -0.2, -1.1, 0.0 })
            e.model->dragObject(d);
        e.model->endDrag();
        EXPECT_EQ(e.document->edits(), before) << "back where it began, grab " << int(grab);

        e.model->beginDrag(pill, grab);
        for (double d : { 0.1, 0.37, 1.3, 0.6 })
            e.model->dragObject(d);
        e.model->endDrag();
        EXPECT_NE(e.document->edits(), before);
        e.document->undo();
        EXPECT_EQ(e.document->edits(), before) << "one undo returns exactly";
        EXPECT_EQ(undoSteps(*e.document), stepsBefore);
    }
}

TEST(EditorModel, ABlurDraggedOutAndBackReturnsExactly)
{
    Editor e;
    const QUuid id = e.document->addBlur(1.3);
    const KivoEdits before = e.document->edits();
    const StripObject pill = e.object(StripObject::Kind::blur, planjson::uuidText(id));
    for (const Grab grab : { Grab::body, Grab::start, Grab::end }) {
        e.model->beginDrag(pill, grab);
        for (double d : { 0.3, 2.71, 9.0, -4.0, 0.11, 0.0 })
            e.model->dragObject(d);
        e.model->endDrag();
        EXPECT_EQ(e.document->edits(), before) << int(grab);
    }
    EXPECT_EQ(undoSteps(*e.document), 1) << "only the blur's creation";
}

TEST(EditorModel, ADraggedSkipStaysSelected)
{
    KivoEdits first;
    first.plan.skips = { SkipDecision { IdleSpan { 2.5, 4.5 }, false, 4 } };
    Editor e(first);
    const StripObject pill = e.object(StripObject::Kind::skip, QStringLiteral("skip-2500"));
    e.model->select(pill);
    e.model->beginDrag(pill, Grab::body);
    e.model->dragObject(0.5);
    EXPECT_EQ(e.model->selection(), (Selection { StripObject::Kind::skip, QStringLiteral("skip-3000") }));
    e.model->dragObject(-1);
    EXPECT_EQ(e.model->selection(), (Selection { StripObject::Kind::skip, QStringLiteral("skip-1500") }));
    e.model->endDrag();
    ASSERT_TRUE(e.model->selectedObject().has_value());
    EXPECT_DOUBLE_EQ(e.model->selectedObject()->start, 1.5);
    EXPECT_EQ(e.model->removeLabel(), QStringLiteral("Play at full speed"));
    e.model->removeSelected();
    EXPECT_TRUE(e.document->edits().plan.skips.front().keep);
    EXPECT_FALSE(e.model->selection().has_value());
}

TEST(EditorModel, ClipEdgeDragsShowTheEdge)
{
    Editor e;
    const QUuid clip = e.onlyClip();
    const double D = e.duration();
    e.model->beginClipDrag(clip, Grab::start);
    EXPECT_EQ(e.model->selection(), (Selection { StripObject::Kind::clip, planjson::uuidText(clip) }));
    e.model->dragClipEnd(0.8);
    e.model->dragClipEnd(1.5);
    EXPECT_NEAR(e.document->clip(clip)->start, 1.5, 1e-9);
    EXPECT_NEAR(e.player().rawTime(), 1.5, 1e-9);
    e.model->clipDrag.reset();
    e.document->endGesture();

    e.model->beginClipDrag(clip, Grab::end);
    e.model->dragClipEnd(-2);
    EXPECT_NEAR(e.document->clip(clip)->end, D - 2, 1e-9);
    EXPECT_NEAR(e.player().rawTime(), D - 2 - 0.001, 1e-9);
    e.model->clipDrag.reset();
    e.document->endGesture();
    EXPECT_EQ(undoSteps(*e.document), 2);

    // A body grab is a reorder, which the strip finishes itself; an unknown clip does nothing.
    e.model->beginClipDrag(clip, Grab::body);
    e.model->dragClipEnd(1);
    e.model->clipDrag.reset();
    e.document->endGesture();
    e.model->beginClipDrag(QUuid::createUuid(), Grab::start);
    EXPECT_FALSE(e.model->clipDrag.has_value());
    EXPECT_FALSE(e.document->canUndo());
}

TEST(EditorModel, RefusalsBecomeToasts)
{
    Editor e;
    const QUuid only = e.onlyClip();

    e.player().seek(0);
    e.model->cut();
    EXPECT_EQ(e.model->toast(), QStringLiteral("Move the playhead away from the clip's ends to cut there."));

    e.model->select(only);
    e.model->removeSelected();
    EXPECT_EQ(
        e.model->toast(), QStringLiteral("A kivo keeps at least one clip. Trim it with the yellow ends instead."));
    EXPECT_EQ(e.model->selection(), (Selection { StripObject::Kind::clip, planjson::uuidText(only) }));
    EXPECT_EQ(e.model->removeLabel(), QStringLiteral("Delete"));
    EXPECT_FALSE(e.document->canUndo());

    // A cut that works clears the toast and the selection.
    e.player().seek(3);
    e.model->cut();
    EXPECT_FALSE(e.model->toast().has_value());
    EXPECT_FALSE(e.model->selection().has_value());
    const auto clips = e.document->edits().plan.resolvedClips(e.duration());
    ASSERT_EQ(clips.size(), 2u);

    // Off the clips: trimmed away at the start.
    e.model->select(clips.front().id);
    e.model->removeSelected();
    EXPECT_FALSE(e.model->toast().has_value());
    EXPECT_FALSE(e.model->selection().has_value());
    e.player().seek(1);
    e.model->cut();
    EXPECT_EQ(e.model->toast(), QStringLiteral("Move the playhead onto a clip to cut it there."));
}

TEST(EditorModel, TheBubbleCornerIsOneEdit)
{
    Editor e;
    e.model->dropBubble(KivoLook::Corner::topRight);
    EXPECT_EQ(e.document->edits().look.bubbleCorner, KivoLook::Corner::topRight);
    e.model->dropBubble(KivoLook::Corner::topRight);
    EXPECT_EQ(undoSteps(*e.document), 1);
}

TEST(EditorModel, ToastsStayLongerForLongerTexts)
{
    struct Case {
        qsizetype characters;
        double seconds;
    };
    const Case cases[] = { { 0, 2.6 }, { 80, 2.6 }, { 81, 2.64 }, { 105, 3.6 }, { 214, 7.96 }, { 215, 8 }, { 400, 8 } };
    for (const Case& c : cases)
        EXPECT_NEAR(EditorModel::toastSeconds(QString(c.characters, QLatin1Char('a'))), c.seconds, 1e-9)
            << c.characters;
    // Characters as a person counts them: an accented letter made of two code points is one.
    EXPECT_NEAR(
        EditorModel::toastSeconds(QString(81, QLatin1Char('a')).replace(0, 1, QStringLiteral("e\u0301"))), 2.64, 1e-9);

    // The same text twice is two toasts; the first one's timer does not end the second.
    Editor e;
    e.model->setToast(QStringLiteral("Hello"));
    const int first = e.model->toastSerial();
    e.model->setToast(QStringLiteral("Hello"));
    EXPECT_EQ(e.model->toastSerial(), first + 1);
    ASSERT_TRUE(e.model->toast().has_value());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !e.model->toast().has_value(); }, kEventCeiling));
    EXPECT_EQ(e.model->toastSerial(), first + 1);
    // Hiding it says nothing new.
    e.model->setToast(std::nullopt);
    EXPECT_EQ(e.model->toastSerial(), first + 1);
}

TEST(EditorModel, TheEditsAreWrittenOnceAfterTheLastChange)
{
    Editor e;
    const QString edits = e.editsURL();
    e.model->saveNow();
    EXPECT_FALSE(QFileInfo::exists(edits)) << "nothing changed, nothing written";

    // A burst of changes, as a drag makes them; the wait has not run out yet.
    const QUuid id = e.document->addZoom(2, { 0.5, 0.5 });
    for (int i = 1; i <= 20; ++i)
        e.document->setZoomSpan(id, 2 + i * 0.05, 4);
    EXPECT_FALSE(QFileInfo::exists(edits));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(edits); }));
    EXPECT_FALSE(e.document->isDirty());
    const ino_t written = inode(edits);
    const QByteArray bytes = kivo::test::contents(edits);
    // Every write replaces the file; the same file a while later means one write.
    kivo::test::waitUntil([] { return false; }, 1200);
    EXPECT_EQ(inode(edits), written);
    const auto read = KivoEdits::read(e.kivo.movieURL);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::edits);
    ASSERT_EQ(read.edits()->plan.zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(read.edits()->plan.zooms.front().start, 3);
    EXPECT_FALSE(e.model->saveProblem().has_value());
    EXPECT_EQ(kivo::test::contents(edits), bytes);
}

TEST(EditorModel, AFailedSaveIsSaidAndTheNextGoodOneClearsIt)
{
    Editor e;
    const QString edits = e.editsURL();
    {
        platform::files::FailWrites refuse(e.folder);
        e.model->addZoom(2.0);
        e.model->saveNow();
        ASSERT_TRUE(e.model->saveProblem().has_value());
        EXPECT_FALSE(e.model->saveProblem()->isEmpty());
        EXPECT_TRUE(e.document->isDirty()) << "the edits wait for the next try";
        EXPECT_FALSE(QFileInfo::exists(edits));
        // The debounced try fails the same way and says so once.
        kivo::test::waitUntil([] { return false; }, 800);
        EXPECT_TRUE(e.model->saveProblem().has_value());
    }
    e.model->addBlur();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !e.document->isDirty(); }));
    EXPECT_FALSE(e.model->saveProblem().has_value());
    const auto read = KivoEdits::read(e.kivo.movieURL);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::edits);
    EXPECT_EQ(read.edits()->plan.zooms.size(), 1u);
    EXPECT_EQ(read.edits()->plan.masks.size(), 1u);
}
