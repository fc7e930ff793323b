#include "ui/main-window/MainWindow4Model.h"
#include "ui/main-window/MainWindowPaths.h"
#include "ui/main-window/MainWindow4Opening.h"

#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "capture/SpeechSpans.h"
#include "edit/AutoEdit.h"
#include "edit/ClipTimeline.h"
#include "edit/KivoDocument.h"
#include "edit/KivoEdits.h"
#include "library/KivoStore.h"
#include "library/KivoThumbs.h"
#include "library/KivoThumbsWriter.h"
#include "library/folders/ProjectStore.h"
#include "library/folders/StorageRoot.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/tasks/FreedMemory.h"
#include "platform/tasks/ProcessPools.h"
#include "render/StagingEngine.h"
#include "render/StagingEnginePlan.h"
#include "share/ShareOptions.h"
#include "share/ShareSheetModel.h"
#include "stage/KivoCompositor.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/CardFlight.h"
#include "ui/main-window/LibraryFrames.h"
#include "ui/main-window/LibraryText.h"
#include "ui/main-window/PlaybackOnlyModel.h"
#include "ui/recording/StagedMoment.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Surfaces
{

namespace
{

MainWindow4Model* installed = nullptr;

constexpr int kScrubCount = 12;

// Blanks and tabs at both ends go; line breaks stay.
QString trimmedQuery(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from).toLower();
}

using paths::idOf;
using paths::sameFile;

std::optional<QString> shapeLabel(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return std::nullopt;
    case KivoLook::Shape::vertical:
        return QStringLiteral("Vertical");
    case KivoLook::Shape::square:
        return QStringLiteral("Square");
    case KivoLook::Shape::iPhone:
        return QStringLiteral("Device");
    }
    return std::nullopt;
}

} // namespace

// ---- The grid's rows

LibraryRows::LibraryRows(MainWindow4Model& model)
    : model_(model)
{
}

QList<LibraryRows::Row> LibraryRows::layout(const QList<LibraryGroup>& groups, int columns)
{
    QList<Row> rows;
    columns = std::max(columns, 1);
    for (const LibraryGroup& group : groups) {
        rows << Row { group.name, rows.isEmpty(), {}, false };
        for (qsizetype i = 0; i < group.cards.size(); i += columns) {
            Row row;
            row.last = i + columns >= group.cards.size();
            for (qsizetype j = i; j < std::min(group.cards.size(), i + columns); ++j)
                row.cards << group.cards[j].id;
            rows << row;
        }
    }
    return rows;
}

int LibraryRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QHash<int, QByteArray> LibraryRows::roleNames() const
{
    return { { kindRole, "kind" }, { textRole, "heading" }, { firstRole, "first" }, { lastRole, "last" }, { cardsRole, "cards" } };
}

QVariant LibraryRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const Row& row = rows_[index.row()];
    switch (role) {
    case kindRole:
        return row.cards.isEmpty() ? QStringLiteral("heading") : QStringLiteral("cards");
    case textRole:
        return row.heading;
    case firstRole:
        return row.first;
    case lastRole:
        return row.last;
    case cardsRole: {
        QVariantList cards;
        for (const QString& id : row.cards) {
            const LibraryCard* card = model_.card(id);
            if (!card)
                continue;
            cards << QVariantMap {
                { QStringLiteral("id"), card->id },
                { QStringLiteral("title"), card->title },
                { QStringLiteral("made"), card->made },
                { QStringLiteral("shapeLabel"), card->shapeLabel.value_or(QString()) },
                { QStringLiteral("isEditable"), card->isEditable },
                { QStringLiteral("note"), card->notes.value(0) },
                { QStringLiteral("noteTip"), card->notes.join(QLatin1Char('\n')) },
            };
        }
        return cards;
    }
    default:
        return {};
    }
}

void LibraryRows::setRows(const QList<Row>& rows)
{
    if (rows == rows_) {
        // Same places, new texts: every row redraws where it stands.
        if (!rows_.isEmpty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

// ---- One card's changing part

LibraryCardState::LibraryCardState(MainWindow4Model& model, const QString& id)
    : QObject(&model)
    , model_(model)
    , id_(id)
{
}

QVariant LibraryCardState::picture() const { return model_.picture(id_); }

double LibraryCardState::fraction() const
{
    const auto it = model_.scrubFraction().constFind(id_);
    return it == model_.scrubFraction().cend() ? -1.0 : *it;
}

QString LibraryCardState::duration() const
{
    const auto it = model_.durations().constFind(id_);
    return it == model_.durations().cend() ? QString() : ShareOptions::clock(*it);
}

// ---- Lengths and posters, loaded as cards show

struct MainWindow4Model::Extras {
    std::optional<double> duration;
    bool unreadable = false; // the measured movie does not open as a movie
    std::optional<QImage> poster;
    QList<QImage> strip;
    bool thumbsDamaged = false; // a thumbnails file is there but does not read whole
};

// ---- The model

MainWindow4Model& MainWindow4Model::shared()
{
    if (installed)
        return *installed;
    static MainWindow4Model* builtIn = [] {
        auto* model = new MainWindow4Model;
        model->setThumbs(&KivoThumbsWriter::shared());
        return model;
    }();
    return *builtIn;
}

void MainWindow4Model::setShared(MainWindow4Model* model) { installed = model; }

MainWindow4Model::MainWindow4Model(KivoStore* store, const QString& looksURL, QObject* parent)
    : QObject(parent)
    , projectsFolder(ProjectStore::folder())
    , store_(store)
    , looksURL_(looksURL.isEmpty() ? LookStore::defaultURL() : looksURL)
    , rows_(std::make_unique<LibraryRows>(*this))
    , workers_(std::make_unique<QThreadPool>())
{
    workers_->setMaxThreadCount(2);
    platform::tasks::keepUntilTheEnd(*workers_, platform::tasks::AtTheEnd::drop);
    relabelTimer_.setSingleShot(true);
    connect(&relabelTimer_, &QTimer::timeout, this, &MainWindow4Model::relabel);
    if (store_)
        followStore();
    onRecord = [] {
        platform::log::write(QStringLiteral("Kivo: no record panel to open from the library."));
    };
}

MainWindow4Model::~MainWindow4Model()
{
    if (installed == this)
        installed = nullptr;
    for (const auto& cancelled : std::as_const(extrasLoading_))
        cancelled->store(true);
    workers_->clear();
    workers_->waitForDone();
    delete open_;
    for (const QPointer<QObject>& kept : std::as_const(held_))
        delete kept.data();
}

KivoStore& MainWindow4Model::store() const
{
    if (!store_) {
        auto* self = const_cast<MainWindow4Model*>(this);
        self->store_ = &KivoStore::shared();
        self->followStore();
    }
    return *store_;
}

void MainWindow4Model::followStore()
{
    // The library's watcher re-lists the folder when a kivo arrives or leaves.
    connect(store_, &KivoStore::kivosChanged, this, &MainWindow4Model::storeChanged);
    // A length read while the movie was still being written (a card shown during the
    // recording) is dropped when the recording's entry is refreshed after the stop.
    connect(store_, &KivoStore::entryInvalidated, this, &MainWindow4Model::remeasure);
}

void MainWindow4Model::remeasure(const QString& id)
{
    ++measures_[id];
    durations_.remove(id);
    if (const auto loading = extrasLoading_.take(id))
        loading->store(true);
    scrubFrames_.remove(id);
    scrubOrder_.removeOne(id);
    scrubJobs_.remove(id);
    parkedScrubs_.remove(id);
    touch(id);
    if (shownBy_.contains(id))
        fetchExtras(id);
}

LookStore& MainWindow4Model::looks()
{
    if (!looks_)
        looks_ = std::make_unique<LookStore>(looksURL_);
    return *looks_;
}

void MainWindow4Model::refresh()
{
    refreshing_ = true;
    store().refresh();
    refreshing_ = false;
    rebuildCards();
}

void MainWindow4Model::storeChanged()
{
    if (!refreshing_)
        rebuildCards();
}

void MainWindow4Model::rebuildCards()
{
    const KivoStore& kivos = store();
    standings_ = Kivo4Migration::standings(kivos.kivos(), projectsFolder);
    const QDateTime at = now();
    std::vector<const KivoRecord*> ordered;
    for (const KivoRecord& record : kivos.kivos())
        ordered.push_back(&record);
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const KivoRecord* a, const KivoRecord* b) { return a->createdAt > b->createdAt; });
    QList<LibraryCard> made;
    made.reserve(qsizetype(ordered.size()));
    for (const KivoRecord* record : ordered)
        made << cardOf(*record, at);
    publishCards(std::move(made));
    scheduleRelabel();
}

LibraryCard MainWindow4Model::cardOf(const KivoRecord& record, const QDateTime& at) const
{
    LibraryCard card;
    card.id = record.id;
    card.title = record.id;
    card.createdAt = record.createdAt;
    card.made = LibraryText::made(record.createdAt, at, timeZone);
    card.group = LibraryText::group(record.createdAt, at, timeZone);
    if (record.rawURL) {
        const KivoEdits::ReadResult read = KivoEdits::read(*record.rawURL);
        if (read.kind() == KivoEdits::ReadResult::Kind::edits && read.edits())
            card.shapeLabel = shapeLabel(read.edits()->look.shape);
    }
    if (const auto standing = standings_.constFind(record.id); standing != standings_.cend()) {
        card.isEditable = standing->isEditable;
        card.notes = standing->notes;
        card.playURL = standing->playURL;
    } else {
        card.isEditable = record.rawURL.has_value();
        card.playURL = record.stagedURL.value_or(record.rawURL.value_or(QString()));
    }
    // First: the card shows its first note, and this one says why nothing else works.
    if (unreadable_.contains(record.id) && !card.notes.contains(unreadableSentence()))
        card.notes.prepend(unreadableSentence());
    return card;
}

void MainWindow4Model::publishCards(QList<LibraryCard> cards)
{
    const bool countChanged = cards.size() != cards_.size();
    const bool wasEmpty = cards_.isEmpty();
    cards_ = std::move(cards);
    indexCards();
    relayout();
    emit cardsChanged();
    if (countChanged || wasEmpty)
        emit countLineChanged();
}

void MainWindow4Model::indexCards()
{
    cardAt_.clear();
    cardAt_.reserve(cards_.size());
    for (qsizetype i = 0; i < cards_.size(); ++i)
        if (!cardAt_.contains(cards_[i].id))
            cardAt_.insert(cards_[i].id, i);
}

void MainWindow4Model::relayout() { rows_->setRows(LibraryRows::layout(groups())); }

const LibraryCard* MainWindow4Model::card(const QString& id) const
{
    const auto at = cardAt_.constFind(id);
    return at == cardAt_.cend() ? nullptr : &cards_[*at];
}

const KivoRecord* MainWindow4Model::recordOf(const QString& id) const
{
    const std::vector<KivoRecord>& records = store().kivos();
    // The store may have listed its folder again since the index was made.
    if (const auto at = recordAt_.constFind(id);
        at != recordAt_.cend() && *at < qsizetype(records.size()) && records[size_t(*at)].id == id)
        return &records[size_t(*at)];
    recordAt_.clear();
    const KivoRecord* found = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!recordAt_.contains(records[i].id))
            recordAt_.insert(records[i].id, qsizetype(i));
        if (!found && records[i].id == id)
            found = &records[i];
    }
    return found;
}

void MainWindow4Model::setSearch(const QString& text)
{
    if (text == search_)
        return;
    search_ = text;
    relayout();
    emit searchChanged();
}

QList<LibraryCard> MainWindow4Model::visibleCards() const
{
    const QString query = trimmedQuery(search_);
    if (query.isEmpty())
        return cards_;
    QList<LibraryCard> visible;
    for (const LibraryCard& card : cards_)
        if (card.title.toLower().contains(query))
            visible << card;
    return visible;
}

QList<LibraryGroup> MainWindow4Model::groups() const
{
    QList<LibraryGroup> groups;
    for (const LibraryCard& card : visibleCards()) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const LibraryGroup& g) { return g.name == card.group; });
        if (it == groups.end())
            groups << LibraryGroup { card.group, { card } };
        else
            it->cards << card;
    }
    return groups;
}

QString MainWindow4Model::countLine() const
{
    return LibraryText::countLine(cards_.size(), StorageRoot::crumb(QDir(store().folder()).path()));
}

QString MainWindow4Model::emptySentence() const
{
    if (store().folderState().kind == KivosFolderState::Kind::readable)
        return QStringLiteral("Press Record, make a kivo, press Stop. It lands here already edited.");
    return QStringLiteral("Kivo cannot read the kivos folder at ") + store().folder()
        + QStringLiteral(". Check that it exists and that Kivo may read it (Settings \u203A Files shows where it is).");
}

// ---- Relabelling

void MainWindow4Model::scheduleRelabel()
{
    relabelTimer_.stop();
    relabelAt_.reset();
    QList<QDateTime> dates;
    dates.reserve(cards_.size());
    for (const LibraryCard& card : cards_)
        dates << card.createdAt;
    const std::optional<QDateTime> ends = LibraryText::justNowEnds(dates, now());
    if (!ends)
        return;
    relabelAt_ = ends->addMSecs(50);
    relabelTimer_.start(int(std::clamp<qint64>(now().msecsTo(*relabelAt_), 50, 61'000)));
}

std::optional<qint64> MainWindow4Model::relabelDueInMs() const
{
    if (!relabelAt_)
        return std::nullopt;
    return std::max<qint64>(now().msecsTo(*relabelAt_), 50);
}

void MainWindow4Model::relabel()
{
    const QDateTime at = now();
    QList<LibraryCard> relabelled = cards_;
    for (LibraryCard& card : relabelled) {
        card.made = LibraryText::made(card.createdAt, at, timeZone);
        card.group = LibraryText::group(card.createdAt, at, timeZone);
    }
    if (relabelled != cards_) {
        cards_ = std::move(relabelled);
        indexCards();
        relayout();
        emit cardsChanged();
    }
    if (editor_) {
        if (const auto id = openKivoID(); id)
            if (const LibraryCard* open = card(*id); open && open->made != editor_->made())
                editor_->setMade(open->made);
    }
    scheduleRelabel();
}

// ---- Posters, lengths and scrub frames

void MainWindow4Model::touch(const QString& id)
{
    if (LibraryCardState* state = cardStates_.value(id))
        emit state->changed();
}

QObject* MainWindow4Model::cardState(const QString& id)
{
    LibraryCardState*& state = cardStates_[id];
    if (!state)
        state = new LibraryCardState(*this, id);
    return state;
}

void MainWindow4Model::loadExtras(const QString& id)
{
    ++shownBy_[id];
    if (posters_.contains(id)) {
        posterOrder_.removeOne(id);
        posterOrder_.append(id);
    }
    fetchExtras(id);
}

void MainWindow4Model::fetchExtras(const QString& id)
{
    const KivoRecord* found = recordOf(id);
    const LibraryCard* shown = card(id);
    if (!found || !shown || extrasLoading_.contains(id))
        return;
    const bool wantsDuration = !durations_.contains(id);
    const bool wantsPoster = !posters_.contains(id);
    if (!wantsDuration && !wantsPoster)
        return;
    // The store measures the staged movie when there is one; so does the badge.
    const QString measured = found->stagedURL.value_or(found->rawURL.value_or(QString()));
    const QString thumbsMovie = QDir(store().folder()).filePath(id + QStringLiteral(".mov"));
    const QString playURL = shown->playURL;
    const std::optional<double> known
        = wantsDuration ? std::nullopt : std::optional(durations_.value(id));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    extrasLoading_.insert(id, cancelled);
    QtConcurrent::run(workers_.get(),
        [measured, thumbsMovie, playURL, known, wantsPoster, cancelled] {
            Extras extras;
            if (cancelled->load())
                return extras;
            const double length = known ? *known : LibraryFrames::length(measured);
            if (!known) {
                extras.duration = length;
                extras.unreadable = !(length > 0) && !platform::media::probeMovie(measured);
            }
            if (!wantsPoster)
                return extras;
            const auto thumbs = KivoThumbs::read(thumbsMovie);
            extras.thumbsDamaged = thumbs ? thumbs->damaged : QFileInfo::exists(KivoThumbs::path(thumbsMovie));
            if (thumbs && !thumbs->poster.isNull()) {
                extras.poster = thumbs->poster;
                extras.strip = thumbs->strip;
                return extras;
            }
            const QList<QImage> middle = LibraryFrames::make(
                playURL, LibraryFrames::times(length, 1), [cancelled] { return cancelled->load(); });
            if (!middle.isEmpty())
                extras.poster = middle.front();
            return extras;
        })
        .then(this, [this, id, cancelled, measure = measures_.value(id)](const Extras& extras) {
            if (extrasLoading_.value(id) == cancelled)
                extrasLoading_.remove(id);
            if (measure == measures_.value(id))
                applyExtras(id, extras);
        });
}

void MainWindow4Model::cancelExtras(const QString& id)
{
    if (const auto loading = extrasLoading_.take(id))
        loading->store(true);
    if (const auto shown = shownBy_.find(id); shown != shownBy_.end() && --*shown <= 0) {
        shownBy_.erase(shown);
        trimPosters();
    }
}

void MainWindow4Model::keepPoster(const QString& id, const QImage& poster)
{
    posters_.insert(id, poster);
    posterOrder_.removeOne(id);
    posterOrder_.append(id);
    trimPosters();
}

void MainWindow4Model::trimPosters()
{
    for (qsizetype i = 0; posters_.size() > std::max(postersKept, 0) && i < posterOrder_.size();) {
        const QString id = posterOrder_[i];
        // A kivo on screen, under the pointer or still decoding keeps what it has.
        if (shownBy_.contains(id) || scrubFraction_.contains(id) || scrubDecoding(id)) {
            ++i;
            continue;
        }
        posterOrder_.removeAt(i);
        posters_.remove(id);
        scrubFrames_.remove(id);
        scrubOrder_.removeOne(id);
        dropScrubJob(id);
    }
}

void MainWindow4Model::noteScrub(const QString& id)
{
    scrubOrder_.removeOne(id);
    scrubOrder_.append(id);
    trimScrubs();
}

void MainWindow4Model::trimScrubs()
{
    for (qsizetype i = 0; scrubFrames_.size() > std::max(scrubSetsKept, 0) && i < scrubOrder_.size();) {
        const QString id = scrubOrder_[i];
        // The card under the pointer and a decode still running keep their frames.
        if (scrubFraction_.contains(id) || scrubDecoding(id)) {
            ++i;
            continue;
        }
        scrubOrder_.removeAt(i);
        scrubFrames_.remove(id);
        dropScrubJob(id);
    }
}

void MainWindow4Model::dropScrubJob(const QString& id)
{
    if (parkedScrubs_.remove(id))
        scrubJobs_.remove(id);
}

void MainWindow4Model::applyExtras(const QString& id, const Extras& extras)
{
    if (extras.thumbsDamaged && thumbs_) {
        // Drawn again, as for a kivo that has none.
        const QString movie = QDir(store().folder()).filePath(id + QStringLiteral(".mov"));
        const KivoEdits::ReadResult read = KivoEdits::read(movie);
        if (read.kind() == KivoEdits::ReadResult::Kind::edits && read.edits())
            thumbs_->refresh(movie, *read.edits(), QStringLiteral("its thumbnails could not be read"));
    }
    bool changed = false;
    if (extras.duration && !durations_.contains(id)) {
        durations_.insert(id, *extras.duration);
        changed = true;
        if (extras.unreadable != unreadable_.contains(id)) {
            if (extras.unreadable)
                unreadable_.insert(id);
            else
                unreadable_.remove(id);
            rebuildCards();
        }
    }
    if (extras.poster && !posters_.contains(id)) {
        if (!extras.strip.isEmpty() && scrubFrames_.value(id).isEmpty()) {
            scrubFrames_.insert(id, extras.strip);
            scrubJobs_.remove(id);
            parkedScrubs_.remove(id);
            noteScrub(id);
        }
        keepPoster(id, *extras.poster);
        changed = true;
    }
    if (changed)
        touch(id);
}

void MainWindow4Model::hover(const QString& id, double fraction)
{
    hover(id, fraction < 0 || !std::isfinite(fraction) ? std::nullopt : std::optional(fraction));
}

void MainWindow4Model::hover(const QString& id, std::optional<double> fraction)
{
    if (!fraction) {
        if (scrubFraction_.remove(id)) {
            if (const auto job = scrubJobs_.constFind(id); job != scrubJobs_.cend() && job->away)
                job->away->store(true);
            touch(id);
            trimScrubs();
        }
        return;
    }
    const bool arrived = !scrubFraction_.contains(id);
    scrubFraction_.insert(id, std::clamp(*fraction, 0.0, 1.0));
    if (arrived && scrubFrames_.contains(id))
        noteScrub(id);
    touch(id);
    if (arrived) {
        if (const auto job = scrubJobs_.constFind(id); job != scrubJobs_.cend() && job->away)
            job->away->store(false);
        if (auto parked = parkedScrubs_.find(id); parked != parkedScrubs_.end()) {
            ScrubWork work = std::move(*parked);
            parkedScrubs_.erase(parked);
            work.fresh = true;
            scrubsWaiting_->fetch_add(1);
            startScrub(std::move(work));
        }
    }
    if (scrubFrames_.contains(id))
        return;
    const LibraryCard* shown = card(id);
    const KivoRecord* found = recordOf(id);
    if (!shown)
        return;
    scrubFrames_.insert(id, {});
    noteScrub(id);
    ScrubWork work;
    work.id = id;
    work.token = ++nextScrubJob_;
    work.playURL = shown->playURL;
    work.measured = found ? found->stagedURL.value_or(found->rawURL.value_or(QString())) : QString();
    if (durations_.contains(id))
        work.length = durations_.value(id);
    work.learnsLength = !work.length && found;
    work.away = std::make_shared<std::atomic<bool>>(false);
    scrubJobs_.insert(id, ScrubJob { work.token, kScrubCount, work.away });
    scrubsWaiting_->fetch_add(1);
    startScrub(std::move(work));
}

void MainWindow4Model::startScrub(ScrubWork work)
{
    const int priority = work.fresh ? 1 : 0;
    workers_->start(
        [this, work, waiting = scrubsWaiting_]() mutable {
            if (work.fresh)
                waiting->fetch_sub(1);
            // The length of the movie played is learnt as it is opened for its frames.
            const bool learnsHere = !work.length && !work.measured.isEmpty() && work.measured == work.playURL;
            if (!work.length && !learnsHere)
                work.length = work.measured.isEmpty() ? 0.0 : LibraryFrames::length(work.measured);
            qsizetype count = 0;
            const auto timesFor = [&](double length) {
                if (learnsHere)
                    work.length = length;
                QList<double> times = LibraryFrames::times(work.length.value_or(0.0), kScrubCount).mid(work.from);
                count = times.size();
                return times;
            };
            qsizetype done = 0;
            bool yielded = false;
            // Each frame shows as soon as it is decoded: the first one under the pointer
            // does not wait for the other eleven.
            LibraryFrames::each(work.playURL, timesFor, [&](qsizetype i, QImage frame) {
                done = i + 1;
                if (!frame.isNull())
                    QMetaObject::invokeMethod(
                        this,
                        [this, id = work.id, token = work.token, frame = std::move(frame)] {
                            scrubLanded(id, token, frame);
                        },
                        Qt::QueuedConnection);
                // A newer hover waits for a thread: it gets this one, and the rest of
                // these frames come after it. A card the pointer left waits for its
                // next hover.
                if (done < count && (waiting->load() > 0 || work.away->load())) {
                    yielded = true;
                    return false;
                }
                return true;
            });
            if (yielded) {
                work.from += done;
                work.fresh = false;
                QMetaObject::invokeMethod(
                    this,
                    [this, work] {
                        if (scrubJobs_.value(work.id).token != work.token)
                            return;
                        if (scrubFraction_.contains(work.id))
                            startScrub(work);
                        else
                            parkedScrubs_.insert(work.id, work);
                    },
                    Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                this, [this, work] { scrubDone(work); }, Qt::QueuedConnection);
        },
        priority);
}

void MainWindow4Model::scrubLanded(const QString& id, quint64 token, const QImage& frame)
{
    if (scrubJobs_.value(id).token != token)
        return;
    scrubFrames_[id] << frame;
    touch(id);
}

void MainWindow4Model::scrubDone(const ScrubWork& work)
{
    if (scrubJobs_.value(work.id).token != work.token)
        return;
    scrubJobs_.remove(work.id);
    if (work.learnsLength && !durations_.contains(work.id))
        durations_.insert(work.id, work.length.value_or(0.0));
    touch(work.id);
    trimScrubs();
}

std::optional<QImage> MainWindow4Model::scrubImage(const QString& id) const
{
    const auto fraction = scrubFraction_.constFind(id);
    const auto frames = scrubFrames_.constFind(id);
    if (fraction == scrubFraction_.cend() || frames == scrubFrames_.cend() || frames->isEmpty())
        return std::nullopt;
    // While the frames are still coming, the pointer's place among all of them picks
    // the nearest one that has come.
    const auto job = scrubJobs_.constFind(id);
    const qsizetype count = std::max(frames->size(), job == scrubJobs_.cend() ? 0 : job->count);
    const auto index = LibraryText::scrubIndex(*fraction, count);
    if (!index)
        return std::nullopt;
    return frames->at(std::min(*index, frames->size() - 1));
}

QImage MainWindow4Model::picture(const QString& id) const
{
    if (auto scrub = scrubImage(id))
        return *scrub;
    return posters_.value(id);
}

// ---- Thumbnails

void MainWindow4Model::setThumbs(KivoThumbsWriter* writer)
{
    disconnect(thumbsWatch_);
    thumbsWatch_ = {};
    thumbs_ = writer;
    if (!writer)
        return;
    seenLanded_ = writer->landed();
    thumbsWatch_ = connect(writer, &KivoThumbsWriter::landedChanged, this, &MainWindow4Model::landed);
}

void MainWindow4Model::landed()
{
    if (!thumbs_)
        return;
    const QHash<QString, int> landed = thumbs_->landed();
    for (auto it = landed.cbegin(); it != landed.cend(); ++it) {
        const auto seen = seenLanded_.constFind(it.key());
        if (seen != seenLanded_.cend() && *seen == it.value())
            continue;
        seenLanded_.insert(it.key(), it.value());
        thumbsLanded(it.key());
    }
}

void MainWindow4Model::thumbsLanded(const QString& id)
{
    if (!recordOf(id))
        return;
    posters_.remove(id);
    posterOrder_.removeOne(id);
    scrubFrames_.remove(id);
    scrubOrder_.removeOne(id);
    scrubJobs_.remove(id);
    parkedScrubs_.remove(id);
    touch(id);
    const QString movie = QDir(store().folder()).filePath(id + QStringLiteral(".mov"));
    QtConcurrent::run(workers_.get(), [movie] { return KivoThumbs::read(movie); })
        .then(this, [this, id](const std::optional<KivoThumbs::Thumbs>& thumbs) {
            if (!thumbs || thumbs->poster.isNull())
                return;
            if (!thumbs->strip.isEmpty()) {
                scrubFrames_.insert(id, thumbs->strip);
                scrubJobs_.remove(id);
                parkedScrubs_.remove(id);
                noteScrub(id);
            }
            keepPoster(id, thumbs->poster);
            touch(id);
        });
}

void MainWindow4Model::refreshThumbs(EditorModel& editor)
{
    if (!thumbs_)
        return;
    const QString movie = editor.document().movieURL();
    QString why;
    if (editor.editedSinceOpen())
        why = QStringLiteral("the editor closed after an edit");
    else if (KivoThumbs::isStale(movie))
        why = QStringLiteral("its thumbnails were missing or older than its edit");
    else
        return;
    thumbs_->refresh(movie, editor.document().edits(), why);
}

// ---- Opening
void MainWindow4Model::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged();
}

void MainWindow4Model::setOpening(const std::optional<std::pair<QString, QString>>& opening)
{
    const std::optional<QString> was = opening_ ? std::optional(opening_->first) : std::nullopt;
    opening_ = opening;
    if (opening_)
        setToast(std::nullopt);
    emit openingChanged();
    if (was)
        touch(*was);
    if (opening_ && opening_->first != was)
        touch(opening_->first);
}

void MainWindow4Model::setToast(const std::optional<QString>& sentence)
{
    if (sentence == toast_)
        return;
    toast_ = sentence;
    emit toastChanged();
}

void MainWindow4Model::clearToast(const QString& ifStill)
{
    if (ifStill.isEmpty() || toast_ == ifStill)
        setToast(std::nullopt);
}

EditorModel* MainWindow4Model::editor() const { return editor_; }
PlaybackOnlyModel* MainWindow4Model::playback() const { return playback_; }
QObject* MainWindow4Model::editorObject() const { return editor_.data(); }
QObject* MainWindow4Model::playbackObject() const { return playback_.data(); }
QObject* MainWindow4Model::editorPlayer() const { return editor_ ? &editor_->player() : nullptr; }

QVariantMap MainWindow4Model::cardFlight(
    bool opening, const QRectF& card, const QRectF& viewport, const QRectF& preview)
{
    const CardFlight::Plan made = CardFlight::plan(opening, card, viewport, preview);
    return {
        { QStringLiteral("kind"), QString::fromLatin1(CardFlight::kindName(made.kind)) },
        { QStringLiteral("from"), made.from },
        { QStringLiteral("to"), made.to },
        { QStringLiteral("fromOpacity"), made.fromOpacity },
        { QStringLiteral("toOpacity"), made.toOpacity },
    };
}

double MainWindow4Model::cardWidth(double contentWidth)
{
    return std::max(0.0, (contentWidth - 2 * 28 - 3 * 20) / LibraryRows::kColumns);
}

std::shared_ptr<StagedMoment::Playback> MainWindow4Model::stagedPlayback(const QString& movieURL)
{
    if (!editor_ || !sameFile(editor_->document().movieURL(), movieURL) || !editor_->player().player().hasMovie())
        return nullptr;
    QPointer<KivoPlayer4> player = &editor_->player();
    auto playback = std::make_shared<StagedMoment::Playback>();
    playback->player = player.data();
    playback->prepare = [player](QSize pixels) {
        if (player)
            player->beginStaged(QSizeF(pixels));
    };
    playback->play = [player] {
        if (player)
            player->play();
    };
    playback->finish = [player] {
        if (player)
            player->endStaged();
    };
    playback->outputTime = [player] { return player ? player->outputTime() : 0.0; };
    return playback;
}

void MainWindow4Model::notePreviewArea(const QRectF& inWindow)
{
    const bool known = inWindow.isValid() && !inWindow.isEmpty() && std::isfinite(inWindow.x())
        && std::isfinite(inWindow.y()) && std::isfinite(inWindow.width()) && std::isfinite(inWindow.height());
    previewAreaInWindow = known ? std::optional(inWindow) : std::nullopt;
}

void MainWindow4Model::handOver(double atOutputTime)
{
    setOpensUnseen(false);
    // Only the kivo the stop opened takes playback back; another kivo open by then
    // (the stopped one could not open) is left alone.
    if (!editor_ || !stopMovie_ || !sameFile(editor_->document().movieURL(), *stopMovie_))
        return;
    KivoPlayer4& player = editor_->player();
    player.endStaged();
    if (player.isPlaying())
        return;
    const KivoDocument& document = editor_->document();
    const EditPlan worn = KivoCompositor::planWearing(document.edits().plan, document.edits().look);
    const ClipTimeline timeline(worn, document.duration());
    const double output = std::isfinite(atOutputTime) && atOutputTime > 0 ? atOutputTime : 0.0;
    player.seek(timeline.raw(output));
    player.play();
}

void MainWindow4Model::back()
{
    setOpensUnseen(false);
    if (editor_) {
        editor_->player().pause();
        editor_->voiceover().cancel();
        editor_->saveNow();
        refreshThumbs(*editor_);
    }
    if (playback_)
        playback_->pause();
    leaveOpenKivo();
    setMode(Mode::library);
    refresh();
}

void MainWindow4Model::windowWillClose()
{
    if (editor_) {
        editor_->player().pause();
        editor_->voiceover().cancel();
        editor_->saveNow();
        refreshThumbs(*editor_);
    }
    if (playback_)
        playback_->pause();
}

bool MainWindow4Model::handle(Key key)
{
    if (editor_) {
        static constexpr EditorModel::Key kEditorKeys[] = { EditorModel::Key::space, EditorModel::Key::delete_,
            EditorModel::Key::escape, EditorModel::Key::undo, EditorModel::Key::redo };
        return editor_->handle(kEditorKeys[int(key)]);
    }
    if (playback_) {
        if (key == Key::escape) {
            back();
            return true;
        }
        if (key == Key::playPause) {
            playback_->toggle();
            return true;
        }
    }
    return false;
}

std::optional<QString> MainWindow4Model::openKivoID() const
{
    if (!editor_)
        return std::nullopt;
    return idOf(editor_->document().movieURL());
}

void MainWindow4Model::goLive()
{
    if (onGoLive)
        onGoLive();
}

void MainWindow4Model::share()
{
    if (editor_ && onShare)
        onShare(std::make_shared<const ShareTarget>(shareTarget(*editor_)));
}

ShareTarget MainWindow4Model::shareTarget(const EditorModel& editor) const
{
    ShareTarget target { &editor.document(), std::nullopt, editor.title() };
    const QString movie = QFileInfo(editor.document().movieURL()).absoluteFilePath();
    const auto same = [&](const std::optional<QString>& url) {
        return url && QFileInfo(*url).absoluteFilePath() == movie;
    };
    const auto& kivos = store().kivos();
    auto found = std::find_if(kivos.begin(), kivos.end(),
        [&](const KivoRecord& record) { return same(record.rawURL) || same(record.stagedURL); });
    if (found == kivos.end()) {
        const QString id = idOf(movie);
        found = std::find_if(kivos.begin(), kivos.end(), [&](const KivoRecord& record) { return record.id == id; });
    }
    if (found != kivos.end())
        target.record = *found;
    return target;
}

void MainWindow4Model::record()
{
    if (onRecord)
        onRecord();
}

} // namespace Surfaces
