#include "edit/KivoDocument.h"

#include "library/folders/KivosFolderPause.h"

#include "platform/log/Log.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>

KivoDocument::OpenResult KivoDocument::open(
    const QString& movieURL, double duration, bool isPhoneKivo, const std::function<KivoEdits()>& firstEdit)
{
    OpenResult result;
    const KivoEdits::ReadResult read = KivoEdits::read(movieURL);
    KivoEdits edits;
    bool unreadable = false;
    switch (read.kind()) {
    case KivoEdits::ReadResult::Kind::edits:
        edits = *read.edits();
        break;
    case KivoEdits::ReadResult::Kind::refused:
        result.kind_ = OpenResult::Kind::refused;
        result.sentence_ = read.sentence();
        return result;
    case KivoEdits::ReadResult::Kind::unreadable:
        platform::log::write(QStringLiteral("Kivo: ") + read.sentence());
        unreadable = true;
        edits = firstEdit();
        break;
    case KivoEdits::ReadResult::Kind::none:
        edits = firstEdit();
        break;
    }
    result.kind_ = OpenResult::Kind::opened;
    result.document_.reset(new KivoDocument(movieURL, duration, isPhoneKivo, edits));
    result.document_->unreadableFileOnDisk_ = unreadable;
    return result;
}

KivoDocument::KivoDocument(const QString& movieURL, double duration, bool isPhoneKivo, const KivoEdits& edits)
    : movieURL_(movieURL)
    , duration_(std::isfinite(duration) && duration > 0 ? duration : 0.0)
    , isPhoneKivo_(isPhoneKivo)
    , edits_(edits)
{
    // Fitting the look to this kivo is not an edit: the file keeps its own look
    // until the next save.
    edits_.look = edits_.look.fitted(isPhoneKivo_, edits_.captionsFile.has_value());
}

KivoDocument::~KivoDocument() = default;

void KivoDocument::publish(KivoEdits edits)
{
    edits_ = std::move(edits);
    emit editsChanged();
}

void KivoDocument::setDirty(bool dirty)
{
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit isDirtyChanged();
}

void KivoDocument::updateFlags(bool hadUndo, bool hadRedo)
{
    if (hadUndo != canUndo())
        emit canUndoChanged();
    if (hadRedo != canRedo())
        emit canRedoChanged();
}

void KivoDocument::change(const std::function<void(KivoEdits&)>& mutation)
{
    KivoEdits copy = edits_;
    mutation(copy);
    if (copy == edits_)
        return;
    const bool hadUndo = canUndo();
    const bool hadRedo = canRedo();
    KivoEdits previous = std::move(edits_);
    publish(std::move(copy));
    if (!gestureStart_)
        record(previous);
    setDirty(true);
    updateFlags(hadUndo, hadRedo);
}

void KivoDocument::record(const KivoEdits& previous)
{
    undoStack_.push_back(previous);
    if (static_cast<qsizetype>(undoStack_.size()) > kMaxUndoStates)
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - kMaxUndoStates);
    redoStack_.clear();
    setDirty(true);
}

void KivoDocument::undo()
{
    if (gestureStart_ || undoStack_.empty())
        return;
    const bool hadUndo = canUndo();
    const bool hadRedo = canRedo();
    KivoEdits state = std::move(undoStack_.back());
    undoStack_.pop_back();
    redoStack_.push_back(edits_);
    publish(std::move(state));
    setDirty(true);
    updateFlags(hadUndo, hadRedo);
}

void KivoDocument::redo()
{
    if (gestureStart_ || redoStack_.empty())
        return;
    const bool hadUndo = canUndo();
    const bool hadRedo = canRedo();
    KivoEdits state = std::move(redoStack_.back());
    redoStack_.pop_back();
    undoStack_.push_back(edits_);
    publish(std::move(state));
    setDirty(true);
    updateFlags(hadUndo, hadRedo);
}

void KivoDocument::beginGesture()
{
    if (gestureStart_)
        return;
    gestureStart_ = edits_;
}

void KivoDocument::endGesture()
{
    if (!gestureStart_)
        return;
    const bool hadUndo = canUndo();
    const bool hadRedo = canRedo();
    KivoEdits start = std::move(*gestureStart_);
    gestureStart_.reset();
    if (!(edits_ == start))
        record(start);
    updateFlags(hadUndo, hadRedo);
}

KivoDocument::SaveFailure KivoDocument::saveFailure(const QString& description) const
{
    return SaveFailure { QStringLiteral("Kivo could not save the edits for \"")
        + QFileInfo(movieURL_).completeBaseName() + QStringLiteral("\": ") + description
        + QStringLiteral(" Your changes are still open. Free some disk space or check that the kivos "
                         "folder can be written to, then edit again to save.") };
}

// The file that could not be read at open may hold the person's edits (a
// permission change, a file still syncing). Saving would replace it, so it is
// first moved aside, never over another file.
std::expected<void, KivoDocument::SaveFailure> KivoDocument::keepUnreadableFile()
{
    const QString path = KivoEdits::editsURL(movieURL_);
    constexpr int kMaxAsideNames = 99;
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        const QString aside
            = n == 1 ? path + QStringLiteral(".unreadable") : path + QStringLiteral(".%1.unreadable").arg(n);
        const auto moved = platform::files::moveNoReplace(path, aside);
        if (moved) {
            platform::log::write(QStringLiteral("Kivo: ") + QFileInfo(path).fileName()
                + QStringLiteral(" could not be read, so it was kept as ") + QFileInfo(aside).fileName()
                + QStringLiteral(" before this kivo's edits were saved."));
            return {};
        }
        if (moved.error().code == ENOENT && !QFileInfo::exists(path))
            return {}; // gone meanwhile: nothing left to keep
        if (moved.error().code != EEXIST)
            return std::unexpected(saveFailure(moved.error().message));
    }
    return std::unexpected(
        saveFailure(QStringLiteral("There is no free name to keep the unreadable edits file under.")));
}

std::expected<void, KivoDocument::SaveFailure> KivoDocument::save()
{
    // A save into a folder that is being moved could land in the old place or be lost.
    if (KivosFolderPause::isPaused())
        return std::unexpected(SaveFailure { QStringLiteral("Kivo is moving the kivos folder, so the edits for \"")
            + QFileInfo(movieURL_).completeBaseName()
            + QStringLiteral("\" are saved once the move is done. Your changes are still open.") });
    if (unreadableFileOnDisk_) {
        if (auto kept = keepUnreadableFile(); !kept)
            return kept;
        unreadableFileOnDisk_ = false;
    }
    const auto written = edits_.write(movieURL_, KivoEdits::thisKivo());
    if (!written)
        return std::unexpected(saveFailure(written.error().message));
    setDirty(false);
    return {};
}

DocumentAutosave::DocumentAutosave(KivoDocument* document, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , document_(document)
{
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &DocumentAutosave::saveNow);
    if (document)
        connect(document, &KivoDocument::editsChanged, this, &DocumentAutosave::scheduleSave);
}

void DocumentAutosave::scheduleSave()
{
    timer_.start();
}

void DocumentAutosave::saveNow()
{
    timer_.stop();
    if (!document_ || !document_->isDirty())
        return;
    if (KivosFolderPause::isPaused()) {
        // Tried again once the folder has moved.
        connect(&KivosFolderPause::instance(), &KivosFolderPause::resumed, this, &DocumentAutosave::saveNow,
            Qt::UniqueConnection);
        return;
    }
    const auto saved = document_->save();
    const QString problem = saved ? QString() : saved.error().sentence;
    if (!saved)
        platform::log::write(QStringLiteral("Kivo: ") + problem);
    if (problem != saveProblem_) {
        saveProblem_ = problem;
        emit saveProblemChanged();
    }
}
