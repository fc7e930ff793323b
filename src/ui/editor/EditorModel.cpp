#include "ui/editor/EditorModel.h"

#include "edit/EditPlanJson.h"
#include "ui/editor/CaptionsList.h"
#include "ui/editor/PreviewLayout.h"

#include <QMetaObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Surfaces
{

namespace
{

// A toast of up to this many characters stays the shortest time; longer ones stay
// longer, up to the longest.
constexpr qsizetype kShortToastCharacters = 80;
constexpr double kShortToastSeconds = 2.6;
constexpr double kLongestToastSeconds = 8;
constexpr double kCharactersPerExtraSecond = 25;

// Selecting an object from outside it puts the playhead this far in at most, and
// never closer than kEndMargin to its end.
constexpr double kSelectLeadIn = 0.9;
constexpr double kEndMargin = 0.05;

qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

} // namespace

std::optional<QUuid> parsedUuid(const QString& text)
{
    // The same ids the saved edits accept, so a selection names only what a file could hold.
    return planjson::uuid(QJsonValue(text));
}

EditorModel::EditorModel(KivoDocument& document, LookStore& store, const QString& title, const QString& made,
    const QStringList& notes, std::shared_ptr<VoiceoverRecording> recorder, CaptionsModel::Transcriber transcriber,
    double saveDelay, QObject* parent)
    : QObject(parent)
    , document_(document)
    , title_(title)
    , made_(made)
    , notes_(notes)
{
    const double delaySeconds = std::isfinite(saveDelay) ? std::max(saveDelay, 0.0) : 0.0;
    player_ = std::make_unique<KivoPlayer4>(document.movieURL(), document.duration(), document.edits());
    look_ = std::make_unique<LookPanelModel>(document, store);
    captions_ = std::make_unique<CaptionsModel>(document, *player_, std::move(transcriber));
    voiceover_ = std::make_unique<VoiceoverModel>(&document, player_.get(), std::move(recorder));
    if (auto read = CursorTrack::read(document.movieURL()))
        track_ = std::move(*read);

    look_->setCaptionLines(
        captions_->lines().empty() ? std::nullopt : std::optional<int>(int(captions_->lines().size())));
    if (look_->toast()) {
        const QString moved = *look_->toast();
        look_->setToast(std::nullopt);
        setToast(moved);
    }

    toastTimer_.setSingleShot(true);
    connect(&toastTimer_, &QTimer::timeout, this, [this] {
        if (toastSerial_ == toastTimerSerial_)
            setToast(std::nullopt);
    });

    // The children are owned here, so their callbacks cannot outlive the editor.
    look_->onToast = [this](const QString& text) { setToast(text); };
    look_->onNeedsCaptions = [this] { captions_->transcribe(false); };
    captions_->onLinesChanged = [this](std::optional<int> count) { look_->setCaptionLines(count); };
    captions_->onWritten = [this](int count, bool opened) {
        if (captions_->notice()) {
            setToast(*captions_->notice());
            return;
        }
        setToast(QString::number(count)
            + (opened ? QStringLiteral(" lines, written on this computer")
                      : QStringLiteral(" lines, written on this computer. Click Captions to fix a word.")));
    };

    connect(&document, &KivoDocument::editsChanged, this, &EditorModel::editsChanged);
    autosave_ = std::make_unique<DocumentAutosave>(
        &document, std::chrono::milliseconds(std::llround(delaySeconds * 1000)), this);
    connect(autosave_.get(), &DocumentAutosave::saveProblemChanged, this, &EditorModel::saveProblemChanged);

    for (auto signal : { &KivoDocument::editsChanged, &KivoDocument::canUndoChanged, &KivoDocument::canRedoChanged,
             &KivoDocument::isDirtyChanged })
        connect(&document, signal, this, &EditorModel::changed);
    for (auto signal : { &CaptionsModel::linesChanged, &CaptionsModel::stateChanged, &CaptionsModel::isOpenChanged,
             &CaptionsModel::noticeChanged })
        connect(captions_.get(), signal, this, &EditorModel::changed);
    connect(voiceover_.get(), &VoiceoverModel::stateChanged, this, &EditorModel::changed);
    connect(voiceover_.get(), &VoiceoverModel::secondsChanged, this, &EditorModel::changed);

    // A player that starts playing drops the aimed zoom from the picture; one that
    // stops shows it again. The current state counts too.
    connect(player_.get(), &KivoPlayer4::isPlayingChanged, this,
        [this] { QMetaObject::invokeMethod(this, &EditorModel::aimPlayer, Qt::QueuedConnection); });
    QMetaObject::invokeMethod(this, &EditorModel::aimPlayer, Qt::QueuedConnection);
}

EditorModel::~EditorModel()
{
    // The children hold the player and the document; they go first.
    voiceover_.reset();
    captions_.reset();
    look_.reset();
}

void EditorModel::setMade(const QString& made)
{
    if (made_ == made)
        return;
    made_ = made;
    emit madeChanged();
}

void EditorModel::aimPlayer()
{
    player_->setAiming(isAiming_ ? selectedZoomID() : std::nullopt);
}

void EditorModel::editsChanged()
{
    editedSinceOpen_ = true;
    const KivoEdits& edits = document_.edits();
    player_->update(edits);
    dropStaleSelection(edits);
    // The save itself is scheduled by the autosave, which hears the same change.
}

std::optional<QString> EditorModel::saveProblem() const
{
    if (autosave_->saveProblem().isEmpty())
        return std::nullopt;
    return autosave_->saveProblem();
}

void EditorModel::saveNow()
{
    autosave_->saveNow();
}

void EditorModel::undo()
{
    if (document_.canUndo()) {
        document_.undo();
        setToast(QStringLiteral("Undone"));
    } else {
        setToast(QStringLiteral("Nothing to undo"));
    }
}

double EditorModel::toastSeconds(const QString& text)
{
    const qsizetype n = characters(text);
    if (n <= kShortToastCharacters)
        return kShortToastSeconds;
    return std::min(
        kLongestToastSeconds, kShortToastSeconds + double(n - kShortToastCharacters) / kCharactersPerExtraSecond);
}

void EditorModel::setToast(const std::optional<QString>& text)
{
    toast_ = text;
    toastChanged_();
}

void EditorModel::toastChanged_()
{
    toastTimer_.stop();
    if (!toast_) {
        emit toastChanged();
        return;
    }
    ++toastSerial_;
    toastTimerSerial_ = toastSerial_;
    toastTimer_.start(std::chrono::milliseconds(std::llround(std::max(toastSeconds(*toast_), 0.0) * 1000)));
    emit toastChanged();
}

void EditorModel::setSelection(const std::optional<Selection>& selection)
{
    // Aiming belongs to a selected zoom: it ends with the selection, however that ends.
    if (!selection)
        setIsAiming(false);
    if (selection_ == selection)
        return;
    selection_ = selection;
    emit selectionChanged();
}

void EditorModel::setIsAiming(bool aiming)
{
    if (isAiming_ == aiming)
        return;
    isAiming_ = aiming;
    emit isAimingChanged();
}

std::optional<QUuid> EditorModel::selectedZoomID() const
{
    if (!selection_ || selection_->kind != StripObject::Kind::zoom)
        return std::nullopt;
    return parsedUuid(selection_->id);
}

std::optional<KivoClip> EditorModel::selectedClip() const
{
    if (!selection_ || selection_->kind != StripObject::Kind::clip)
        return std::nullopt;
    const auto id = parsedUuid(selection_->id);
    return id ? document_.clip(*id) : std::nullopt;
}

std::optional<StripObject> EditorModel::selectedObject() const
{
    if (!selection_)
        return std::nullopt;
    if (selection_->kind == StripObject::Kind::clip) {
        const auto clip = selectedClip();
        if (!clip)
            return std::nullopt;
        return StripObject { StripObject::Kind::clip, planjson::uuidText(clip->id), clip->start, clip->end, 0 };
    }
    for (const StripObject& object : stripObjects())
        if (object.kind == selection_->kind && object.id == selection_->id)
            return object;
    return std::nullopt;
}

QList<StripObject> EditorModel::stripObjects() const
{
    const QList<StripObject> objects = document_.edits().stripObjects();
    const auto live = voiceover_->liveSpan(player_->rawTime());
    if (!live)
        return objects;
    QList<StripObject> all { StripObject {
        StripObject::Kind::voiceover, QStringLiteral("voiceover-recording"), live->first, live->second, 0 } };
    all.append(objects);
    return StripObject::stacked(all);
}

void EditorModel::select(const std::optional<StripObject>& object)
{
    setSelection(object ? std::optional<Selection>(Selection { object->kind, object->id }) : std::nullopt);
    setIsAiming(object && object->kind == StripObject::Kind::zoom);
    aimPlayer();
    if (!object)
        return;
    const double t = player_->rawTime();
    if (t < object->start || t > object->end) {
        const double length = object->end - object->start;
        player_->seek(std::min(object->start + std::min(length * 0.5, kSelectLeadIn), object->end - kEndMargin));
    }
}

void EditorModel::select(const QUuid& clip)
{
    if (const auto found = document_.clip(clip))
        select(StripObject { StripObject::Kind::clip, planjson::uuidText(clip), found->start, found->end, 0 });
}

void EditorModel::dropStaleSelection(const KivoEdits& edits)
{
    if (!selection_)
        return;
    if (selection_->kind == StripObject::Kind::clip) {
        const auto clips = edits.plan.resolvedClips(document_.duration());
        const bool found = std::any_of(
            clips.begin(), clips.end(), [&](const KivoClip& c) { return planjson::uuidText(c.id) == selection_->id; });
        if (!found)
            setSelection(std::nullopt);
        return;
    }
    const QList<StripObject> objects = edits.stripObjects();
    const bool found = std::any_of(objects.begin(), objects.end(),
        [&](const StripObject& o) { return o.kind == selection_->kind && o.id == selection_->id; });
    if (!found) {
        setSelection(std::nullopt);
        player_->setAiming(std::nullopt);
    }
}

std::optional<EditorModel::Key> EditorModel::key(QKeyCombination press, bool editingText)
{
    // The keypad flag says where a key sits, not what it means.
    const Qt::KeyboardModifiers modifiers = press.keyboardModifiers() & ~Qt::KeypadModifier;
    switch (press.key()) {
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier && !editingText)
            return Key::space;
        return std::nullopt;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return Key::delete_;
    case Qt::Key_Escape:
        return Key::escape;
    case Qt::Key_Z:
        if (modifiers == Qt::ControlModifier)
            return Key::undo;
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
            return Key::redo;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool EditorModel::handle(Key key)
{
    switch (key) {
    case Key::space:
        if (voiceover_->state().kind == VoiceoverModel::State::Kind::recording)
            voiceover_->stop();
        else if (player_->isPlaying())
            player_->pause();
        else
            player_->play();
        return true;
    case Key::delete_:
        if (!selection_)
            return false;
        removeSelected();
        return true;
    case Key::escape:
        if (voiceover_->state().kind != VoiceoverModel::State::Kind::idle) {
            voiceover_->cancel();
            return true;
        }
        if (captions_->isOpen()) {
            captions_->setIsOpen(false);
            return true;
        }
        if (selection_) {
            select(std::nullopt);
            return true;
        }
        return false;
    case Key::undo:
        undo();
        return true;
    case Key::redo:
        if (document_.canRedo())
            document_.redo();
        return true;
    }
    return false;
}

QRectF EditorModel::captionsListFrame(const EditorLayout& layout)
{
    const KivoLook& look = document_.edits().look;
    const ::PreviewLayout preview(layout.preview(), look.shape, player_->sourceSize(), look, document_.isPhoneKivo());
    const double natural = std::max(
        std::min(EditorLayout::kCaptionsListMaxHeight,
            CaptionsList::headerHeight() + double(captions_->lines().size()) * CaptionsList::rowHeight() + 12),
        CaptionsList::minimumHeight());
    return layout.captionsPopoverFrame(natural, captions_->captionBand(preview));
}

void EditorModel::disconnectFrom(QObject* receiver) const
{
    disconnect(this, nullptr, receiver, nullptr);
    for (const QObject* part : std::initializer_list<const QObject*> { &document_, player_.get(), captions_.get(),
             voiceover_.get() })
        if (part)
            disconnect(part, nullptr, receiver, nullptr);
}

} // namespace Surfaces
