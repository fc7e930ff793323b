// Opening a kivo from its card or from Stop into the editor or the playback-only pane,
// and letting the open one go.

#include "ui/main-window/MainWindow4Opening.h"
#include "ui/main-window/MainWindowPaths.h"

#include "capture/KeystrokeTrack.h"
#include "capture/SpeechSpans.h"
#include "edit/AutoEdit.h"
#include "edit/KivoEdits.h"
#include "library/KivoStore.h"
#include "library/KivoThumbsWriter.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/tasks/FreedMemory.h"
#include "render/StagingEngine.h"
#include "render/StagingEnginePlan.h"
#include "ui/main-window/PlaybackOnlyModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>
#include <utility>

namespace Surfaces
{

namespace
{

constexpr double kSaveDelay = 0.4;

using paths::idOf;
using paths::sameFile;

} // namespace

QString MainWindow4Model::goneSentence()
{
    return QStringLiteral(
        "That kivo is no longer in the kivos folder. It may have been moved or deleted in a file manager.");
}

QString MainWindow4Model::unreadableSentence()
{
    return QStringLiteral("Kivo cannot read this movie: it is cut short, empty or not a movie. The file is left as "
                          "it is.");
}

QString MainWindow4Model::lengthSentence(const QString& title)
{
    return QStringLiteral("Kivo could not read the length of \"") + title
        + QStringLiteral("\", so it cannot open it. The movie file may still be recording or may be damaged. Try "
                         "again in a moment.");
}

void MainWindow4Model::finishOpening()
{
    setOpening(std::nullopt);
    const std::shared_ptr<QPromise<void>> done = std::move(openingDone_);
    openingDone_.reset();
    if (done)
        done->finish();
    // A stop that came while this opening ran opens now.
    if (!waitingStops_.isEmpty() && !opening_) {
        auto [movieURL, promise] = waitingStops_.takeFirst();
        openStopped(movieURL).then(this, [promise] { promise->finish(); });
    }
}

QFuture<void> MainWindow4Model::open(const QString& id)
{
    if (opening_)
        return QtFuture::makeReadyFuture();
    setOpensUnseen(false);
    const KivoRecord* found = recordOf(id);
    const LibraryCard* shown = card(id);
    if (!found || !shown) {
        setToast(goneSentence());
        return QtFuture::makeReadyFuture();
    }
    const KivoRecord record = *found;
    const LibraryCard card = *shown;
    if (mode_ == Mode::editor)
        back();

    openingDone_ = std::make_shared<QPromise<void>>();
    openingDone_->start();
    QFuture<void> done = openingDone_->future();
    setOpening(std::pair(id, QStringLiteral("Opening ") + card.title + QStringLiteral(" \u00B7 reading its edits")));

    if (!card.isEditable || !record.rawURL) {
        openPlaybackOnly(card.title, card.notes, card.playURL);
        return done;
    }

    // The raw movie's own length: the store's length is the staged movie's, shorter by
    // everything the edit trimmed and sped up.
    const QString raw = *record.rawURL;
    QtConcurrent::run(workers_.get(), [raw] {
        OpenFacts facts;
        const auto probed = platform::media::probeMovie(raw);
        if (probed && std::isfinite(probed->durationSeconds) && probed->durationSeconds > 0)
            facts.rawLength = probed->durationSeconds;
        facts.hasSound = probed && probed->audioTrackCount() > 0;
        if (!probed)
            facts.unreadable = probed.error().message;
        if (probed)
            facts.damagedEnd = StagingEngine::damagedEndSentence(*probed, raw);
        if (auto track = CursorTrack::read(raw))
            facts.track = std::move(*track);
        if (facts.track && !QFileInfo::exists(KivoEdits::editsURL(raw)))
            facts.speech = SpeechSpans::read(raw);
        return facts;
    }).then(this, [this, id, record, card](const OpenFacts& facts) { continueOpening(id, record, card, facts); });
    return done;
}

void MainWindow4Model::openPlaybackOnly(const QString& title, const QStringList& notes, const QString& playURL)
{
    leaveOpenKivo();
    playback_ = new PlaybackOnlyModel(title, notes, playURL, this);
    emit playbackChanged();
    setMode(Mode::editor);
    finishOpening();
}

void MainWindow4Model::continueOpening(
    const QString& id, const KivoRecord& record, const LibraryCard& card, const OpenFacts& facts)
{
    if (facts.unreadable) {
        // Nothing to edit: the pane says why where the picture would be, and the file stays.
        platform::log::write(QStringLiteral("Kivo: ") + *facts.unreadable);
        QStringList notes = card.notes;
        if (!notes.contains(unreadableSentence()))
            notes.prepend(unreadableSentence());
        openPlaybackOnly(card.title, notes, card.playURL);
        return;
    }
    if (!(facts.rawLength > 0)) {
        setToast(lengthSentence(card.title));
        finishOpening();
        return;
    }
    const QString raw = *record.rawURL;
    const bool isPhone = facts.track && facts.track->subjectKind == QStringLiteral("device");
    const auto standing = standings_.constFind(id);
    const bool mayAutoEdit = standing != standings_.cend() ? standing->canAutoEdit : facts.track.has_value();
    const double length = facts.rawLength;
    const bool noEditsFile = !QFileInfo::exists(KivoEdits::editsURL(raw));
    bool madeFirstEdit = false;
    KivoDocument::OpenResult opened = KivoDocument::open(raw, length, isPhone, [&] {
        madeFirstEdit = true;
        KivoEdits first;
        first.look = looks().lookForNewKivo(isPhone);
        if (facts.track && mayAutoEdit) {
            const auto keys = KeystrokeTrack::read(raw);
            const AutoEdit::Performance performance(
                *facts.track, keys ? keys->events : std::vector<KeyEvent>(), facts.speech, length, std::nullopt);
            first.plan = StagingEngine::plan(AutoEdit::make(performance), performance, facts.hasSound);
        }
        first.version = 2;
        return first;
    });
    if (opened.kind() == KivoDocument::OpenResult::Kind::refused) {
        setToast(opened.sentence());
        finishOpening();
        return;
    }
    setOpening(
        std::pair(id, QStringLiteral("Opening ") + card.title + QStringLiteral(" \u00B7 putting up the first frame")));
    auto* holder = new OpenKivo;
    holder->document = std::move(opened.document());
    // A kivo keeps the look it is first shown with: the new-kivo look of today goes into its
    // first edits file now, before the staging beside it leaves a bare plan there, which reads
    // with the older versions' look. A file that could not be read is kept until the person's
    // first change replaces it.
    if (madeFirstEdit && noEditsFile) {
        if (const auto saved = holder->document->save(); !saved)
            platform::log::write(QStringLiteral("Kivo: ") + saved.error().sentence);
    }
    QStringList notes = card.notes;
    if (facts.damagedEnd)
        notes.append(*facts.damagedEnd);
    holder->editor = std::make_unique<EditorModel>(
        *holder->document, looks(), card.title, card.made, notes, nullptr, CaptionsModel::Transcriber {}, kSaveDelay);
    QPointer<EditorModel> made = holder->editor.get();
    holder->editor->player().load().then(this, [this, holder, made] {
        leaveOpenKivo();
        open_ = holder;
        editor_ = made;
        emit editorChanged();
        setMode(Mode::editor);
        finishOpening();
    });
}

void MainWindow4Model::leaveOpenKivo()
{
    if (open_) {
        OpenKivo* leaving = open_;
        open_ = nullptr;
        editor_ = nullptr;
        leavingHolders_.clear();
        emit editorChanged();
        letGo(*leaving);
    }
    if (playback_) {
        PlaybackOnlyModel* leaving = playback_;
        playback_ = nullptr;
        leavingHolders_.clear();
        emit playbackChanged();
        letGo(*leaving);
    }
}

void MainWindow4Model::holdLeaving(QObject* holder)
{
    if (holder)
        leavingHolders_.append(holder);
}

void MainWindow4Model::letGo(QObject& leaving)
{
    giveBackOnceGone(leaving);
    QList<QPointer<QObject>> holders = std::exchange(leavingHolders_, {});
    holders.removeIf([](const QPointer<QObject>& holder) { return holder.isNull(); });
    if (holders.isEmpty()) {
        leaving.deleteLater();
        return;
    }
    held_.removeIf([](const QPointer<QObject>& kept) { return kept.isNull(); });
    held_.append(&leaving);
    auto left = std::make_shared<qsizetype>(holders.size());
    for (const QPointer<QObject>& holder : std::as_const(holders))
        connect(holder.data(), &QObject::destroyed, &leaving, [left, &leaving] {
            if (--*left == 0)
                leaving.deleteLater();
        });
}

void MainWindow4Model::giveBackOnceGone(QObject& leaving)
{
    // The editor's decoders, pictures and sound blocks were made on many threads, and the
    // allocator keeps what they freed for reuse: hundreds of megabytes the library never
    // uses again. The pane's view and the workers' last results go a moment after the
    // kivo itself, so the memory is given back once they have gone too.
    connect(&leaving, &QObject::destroyed, this,
        [this] { QTimer::singleShot(kGiveBackAfterMs, this, [] { platform::tasks::giveBackFreedMemory(); }); });
}

QFuture<void> MainWindow4Model::openFromStop(const QString& movieURL)
{
    stopMovie_ = movieURL;
    if (!opening_)
        return openStopped(movieURL);
    // Behind the opening that runs: dropping it would leave the stopped kivo unopened
    // and the staged moment handing over to another kivo.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    waitingStops_ << std::pair(movieURL, promise);
    return promise->future();
}

void MainWindow4Model::setOpensUnseen(bool unseen)
{
    if (std::exchange(opensUnseen_, unseen) != unseen)
        emit opensUnseenChanged();
}

QFuture<void> MainWindow4Model::openStopped(const QString& movieURL)
{
    refresh();
    QFuture<void> opened = open(idOf(movieURL));
    setOpensUnseen(true);
    return opened.then(this, [this, movieURL] {
        if (editor_ && thumbs_ && sameFile(editor_->document().movieURL(), movieURL))
            thumbs_->refresh(movieURL, editor_->document().edits(), QStringLiteral("the plan landed at Stop"));
    });
}

} // namespace Surfaces
