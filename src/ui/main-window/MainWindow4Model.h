#pragma once

#include "edit/Kivo4Migration.h"
#include "edit/LookStore.h"
#include "library/folders/KivoRecord.h"
#include "ui/main-window/LibraryCard.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class KivoDocument;
class KivoStore;
class KivoThumbsWriter;
class QThreadPool;

namespace Surfaces::StagedMoment
{
struct Playback;
}

namespace Surfaces
{

class EditorModel;
class PlaybackOnlyModel;
class MainWindow4Model;
struct ShareTarget;

// The library grid as rows: a heading, or up to four cards of one group side by side.
// A row changes only with the cards; what a hover changes is the card's own state.
class LibraryRows : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { kindRole = Qt::UserRole + 1, textRole, firstRole, lastRole, cardsRole };
    static constexpr int kColumns = 4;

    // One row: a heading (`heading` set) or the ids of its cards.
    struct Row {
        QString heading;
        bool first = false; // the first heading of the grid
        QStringList cards;
        bool last = false; // the last row of cards of its group
        bool operator==(const Row&) const = default;
    };
    // The rows of `groups`, `columns` cards to a row.
    static QList<Row> layout(const QList<LibraryGroup>& groups, int columns = kColumns);

    explicit LibraryRows(MainWindow4Model& model);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row>& rows() const { return rows_; }
    void setRows(const QList<Row>& rows);

private:
    MainWindow4Model& model_;
    QList<Row> rows_;
};

// What one card shows that changes while it is on screen: its picture (the scrub frame
// under the pointer, else the poster), the scrub line and the length. One per kivo id,
// made when a card first asks; a hover or a landing redraws that one card.
class LibraryCardState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant picture READ picture NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString duration READ duration NOTIFY changed)

public:
    LibraryCardState(MainWindow4Model& model, const QString& id);
    QVariant picture() const;
    // Where the pointer is, 0 … 1; -1 while it is elsewhere.
    double fraction() const;
    // "1:05", or empty while the length is not known.
    QString duration() const;

signals:
    void changed();

private:
    MainWindow4Model& model_;
    QString id_;
};

// The model behind the main window: the library's cards grouped by day with search,
// posters, lengths and hover scrub, and the road between the library and one open kivo
// (the editor, or the playback-only pane for a kivo that cannot be edited). Main thread
// only; frames and lengths are read on worker threads and published here.
class MainWindow4Model : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY countLineChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY cardsChanged)
    Q_PROPERTY(QString emptySentence READ emptySentence NOTIFY cardsChanged)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(int columns READ columns CONSTANT)
    Q_PROPERTY(QString openingID READ openingID NOTIFY openingChanged)
    Q_PROPERTY(QString openingStep READ openingStep NOTIFY openingChanged)
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)
    Q_PROPERTY(QObject* editor READ editorObject NOTIFY editorChanged)
    Q_PROPERTY(QObject* editorPlayer READ editorPlayer NOTIFY editorChanged)
    Q_PROPERTY(QObject* playback READ playbackObject NOTIFY playbackChanged)
    Q_PROPERTY(bool opensUnseen READ opensUnseen NOTIFY opensUnseenChanged)
    Q_PROPERTY(bool canGoLive READ canGoLive CONSTANT)

public:
    enum class Mode { library, editor };
    // The editor's keys, as the main window hands them over.
    enum class Key { playPause, deleteSelection, escape, undo, redo };

    // The app's model: the one put in place with setShared, else a built-in one on the
    // app's store.
    static MainWindow4Model& shared();
    // Puts `model` in place of the app's model; null gives the built-in one back. The
    // caller keeps `model` alive while it is in place.
    static void setShared(MainWindow4Model* model);

    // `store` null: the app's store. `looksURL` empty: LookStore::defaultURL(). Does not
    // read the library until refresh().
    explicit MainWindow4Model(KivoStore* store = nullptr, const QString& looksURL = QString(), QObject* parent = nullptr);
    ~MainWindow4Model() override;

    // ---- The library

    // Lists the folder again and rebuilds the cards.
    virtual void refresh();
    Mode mode() const { return mode_; }
    QString modeText() const { return mode_ == Mode::library ? QStringLiteral("library") : QStringLiteral("editor"); }
    const QList<LibraryCard>& cards() const { return cards_; }
    const QString& search() const { return search_; }
    void setSearch(const QString& text);
    QList<LibraryCard> visibleCards() const;
    QList<LibraryGroup> groups() const;
    QString countLine() const;
    bool isEmpty() const { return cards_.isEmpty(); }
    // What the grid says while the library holds no kivo.
    QString emptySentence() const;
    LibraryRows& rows() { return *rows_; }
    static int columns() { return LibraryRows::kColumns; }
    QObject* rowsObject() { return rows_.get(); }
    const LibraryCard* card(const QString& id) const;

    // Recomputes the date texts with the clock's time.
    void relabel();
    // When the pending relabel is due, from the clock's time now; none without one.
    std::optional<qint64> relabelDueInMs() const;

    // Loads a card's length and poster (thumbnails file first, else the movie's middle
    // frame), once. `cancelExtras` drops a load that has not started on the movie yet.
    Q_INVOKABLE void loadExtras(const QString& id);
    Q_INVOKABLE void cancelExtras(const QString& id);
    // The changing part of a card, for its view.
    Q_INVOKABLE QObject* cardState(const QString& id);
    // How many posters stay in memory: beyond it, the least recently shown of the kivos no
    // card shows now lets its poster and scrub frames go (read again when shown again).
    int postersKept = 240;
    // How many kivos keep their scrub frames (twelve pictures each) beyond the one under
    // the pointer: the least recently hovered let theirs go first.
    int scrubSetsKept = 24;
    // The pointer at `fraction` of a card's picture, or gone from it (`fraction` below 0
    // from QML, none from C++). Starts the card's scrub frames on its first hover.
    void hover(const QString& id, std::optional<double> fraction);
    Q_INVOKABLE void hover(const QString& id, double fraction);
    std::optional<QImage> scrubImage(const QString& id) const;
    // What the card's picture shows now: the scrub frame, else the poster, else nothing.
    QImage picture(const QString& id) const;

    const QHash<QString, QList<QImage>>& scrubFrames() const { return scrubFrames_; }
    // Whether a decode of the card's scrub frames runs now (not done, not waiting for
    // the pointer to come back).
    bool scrubDecoding(const QString& id) const { return scrubJobs_.contains(id) && !parkedScrubs_.contains(id); }
    const QHash<QString, double>& scrubFraction() const { return scrubFraction_; }
    const QHash<QString, double>& durations() const { return durations_; }
    const QHash<QString, QImage>& posters() const { return posters_; }

    // Asks for new thumbnails of the kivo `editor` leaves, when it was edited or its
    // thumbnails are older than its edits.
    void refreshThumbs(EditorModel& editor);
    // The writer whose landings bring new posters and frames; null for none.
    void setThumbs(KivoThumbsWriter* writer);

    // The clock and the time zone the date texts are made in.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    QTimeZone timeZone = QTimeZone::systemTimeZone();

    // ---- Opening a kivo

    // Opens the kivo `id` into the editor, or the playback-only pane when it cannot be
    // edited. Ignored while another opening runs. Finishes once it is open or failed.
    QFuture<void> open(const QString& id);
    // The card's double click.
    Q_INVOKABLE void openCard(const QString& id) { open(id); }
    // Lists the library again and opens the kivo of `movieURL` (its id is the file name
    // without the extension). Waits behind an opening that is running. Finishes once the
    // editor has it open, or could not open it.
    virtual QFuture<void> openFromStop(const QString& movieURL);
    // The editor's player lent to the staged moment while the editor holds `movieURL`
    // and has something to play; null otherwise.
    virtual std::shared_ptr<StagedMoment::Playback> stagedPlayback(const QString& movieURL);
    // Takes playback back from the staged moment at `atOutputTime` seconds of output,
    // when the open kivo is the one the last stop opened.
    virtual void handOver(double atOutputTime);
    // While the kivo a stop opens is covered by its staged moment: the view makes its
    // pane a little at a time, so that the moment keeps the main thread for its beats.
    bool opensUnseen() const { return opensUnseen_; }
    // Leaves the open kivo for the library: paused, saved, thumbnails asked for; once the
    // editor has gone, what it freed is given back to the system.
    Q_INVOKABLE void back();
    // Keeps the kivo that is leaving (its editor or playback pane's model) until `holder`
    // is gone: a view calls it while the editor or the playback pane changes, so the pane
    // it fades out still shows what it showed.
    Q_INVOKABLE void holdLeaving(QObject* holder);
    // How long after the open kivo has gone its freed memory is given back (ms).
    static constexpr int kGiveBackAfterMs = 500;
    // The main window is closing: the open kivo pauses and is saved, and stays.
    virtual void windowWillClose();
    // Takes a key for the open editor or the playback pane; whether it was used.
    virtual bool handle(Key key);
    // The open editor's kivo id; none without an editor.
    std::optional<QString> openKivoID() const;

    EditorModel* editor() const;
    QObject* editorObject() const;
    // The open editor's preview player.
    QObject* editorPlayer() const;
    PlaybackOnlyModel* playback() const;
    QObject* playbackObject() const;
    const std::optional<std::pair<QString, QString>>& opening() const { return opening_; }
    QString openingID() const { return opening_ ? opening_->first : QString(); }
    QString openingStep() const { return opening_ ? opening_->second : QString(); }
    const std::optional<QString>& toast() const { return toast_; }
    QString toastText() const { return toast_.value_or(QString()); }
    Q_INVOKABLE void clearToast(const QString& ifStill = QString());
    void setToast(const std::optional<QString>& sentence);

    // ---- Hooks and services

    bool canGoLive() const { return bool(onGoLive); }
    // The grid's geometry: a card's width in a grid `contentWidth` wide (four columns,
    // 28 at the sides, 20 between), and the room above a heading.
    Q_INVOKABLE static double cardWidth(double contentWidth);
    Q_INVOKABLE static double headingTop(bool first) { return first ? 10 : 18; }
    // The flight of a card's picture into the editor's preview (`opening`) or home again,
    // for the view: kind ("none", "fly", "fade"), from, to, fromOpacity, toOpacity.
    // An empty `card` is a card that is not on screen.
    Q_INVOKABLE static QVariantMap cardFlight(
        bool opening, const QRectF& card, const QRectF& viewport, const QRectF& preview);
    Q_INVOKABLE void goLive();
    Q_INVOKABLE void record();
    // Shares the open kivo: hands what to share to `onShare`.
    Q_INVOKABLE void share();
    // What to share of `editor`: its document, its title and its library entry.
    ShareTarget shareTarget(const EditorModel& editor) const;
    std::function<void()> onGoLive;
    std::function<void()> onRecord;
    std::function<void(std::shared_ptr<const ShareTarget>)> onShare;

    // The app's saved looks; read from the file on first use.
    LookStore& looks();
    KivoStore& store() const;
    const QHash<QString, Kivo4Migration::Standing>& standings() const { return standings_; }
    QString projectsFolder;

    // Where the editor's preview lies in the window's content, origin at its top left;
    // none while unknown.
    std::optional<QRectF> previewAreaInWindow;
    // The view's word on it: an empty rectangle while no preview is shown.
    Q_INVOKABLE void notePreviewArea(const QRectF& inWindow);

    // Strings of the opening's failures.
    static QString goneSentence();
    static QString lengthSentence(const QString& title);
    // A kivo whose movie does not read as a movie at all (empty, cut to a few bytes, not a
    // movie): said on its card and in the pane it opens into; the file is left as it is.
    static QString unreadableSentence();

signals:
    void modeChanged();
    void searchChanged();
    void cardsChanged();
    void countLineChanged();
    void openingChanged();
    void toastChanged();
    void editorChanged();
    void opensUnseenChanged();
    void playbackChanged();

private:
    struct OpenKivo;
    struct Extras;
    struct OpenFacts;
    // A card's scrub frames being decoded, from the `from`th time on.
    struct ScrubWork {
        QString id;
        quint64 token = 0;
        QString playURL;
        QString measured; // the movie whose length the card shows
        std::optional<double> length;
        bool learnsLength = false;
        qsizetype from = 0;
        bool fresh = true; // asked for by a hover, not a continuation
        // Set while the pointer is off the card: the decode stops after the frame in hand.
        std::shared_ptr<std::atomic<bool>> away;
    };
    struct ScrubJob {
        quint64 token = 0;
        qsizetype count = 0;
        std::shared_ptr<std::atomic<bool>> away;
    };

    void rebuildCards();
    void storeChanged();
    void followStore();
    // Forgets the length and frames measured of a kivo whose movie changed, and measures
    // it again where its card is shown.
    void remeasure(const QString& id);
    void fetchExtras(const QString& id);
    void publishCards(QList<LibraryCard> cards);
    void relayout();
    void indexCards();
    LibraryCard cardOf(const KivoRecord& record, const QDateTime& at) const;
    const KivoRecord* recordOf(const QString& id) const;
    void scheduleRelabel();
    void touch(const QString& id);
    void landed();
    void thumbsLanded(const QString& id);
    void applyExtras(const QString& id, const Extras& extras);
    void startScrub(ScrubWork work);
    void keepPoster(const QString& id, const QImage& poster);
    void trimPosters();
    void noteScrub(const QString& id);
    void trimScrubs();
    void scrubLanded(const QString& id, quint64 token, const QImage& frame);
    void scrubDone(const ScrubWork& work);
    void setMode(Mode mode);
    void setOpening(const std::optional<std::pair<QString, QString>>& opening);
    void leaveOpenKivo();
    void giveBackOnceGone(QObject& leaving);
    // Deletes `leaving` now, or once the last view that held it has let it go.
    void letGo(QObject& leaving);
    void finishOpening();
    void continueOpening(const QString& id, const KivoRecord& record, const LibraryCard& card, const OpenFacts& facts);
    void openPlaybackOnly(const QString& title, const QStringList& notes, const QString& playURL);
    QFuture<void> openStopped(const QString& movieURL);

    KivoStore* store_ = nullptr;
    QString looksURL_;
    std::unique_ptr<LookStore> looks_;
    std::unique_ptr<LibraryRows> rows_;
    std::unique_ptr<QThreadPool> workers_;

    Mode mode_ = Mode::library;
    QList<LibraryCard> cards_;
    // Where each id stands in cards_ and in the store's list, for the grid's many look-ups.
    QHash<QString, qsizetype> cardAt_;
    mutable QHash<QString, qsizetype> recordAt_;
    QString search_;
    QHash<QString, Kivo4Migration::Standing> standings_;
    QHash<QString, QList<QImage>> scrubFrames_;
    // The decodes of scrub frames in flight, and how many frames each asked for.
    QHash<QString, ScrubJob> scrubJobs_;
    // The rest of the scrub frames of cards the pointer left before they were all made
    // (a card the grid scrolled under a resting pointer), taken up on the next hover.
    QHash<QString, ScrubWork> parkedScrubs_;
    void dropScrubJob(const QString& id);
    quint64 nextScrubJob_ = 0;
    // Hovers whose decode has not started: a running decode hands its thread over.
    std::shared_ptr<std::atomic<int>> scrubsWaiting_ = std::make_shared<std::atomic<int>>(0);
    QHash<QString, double> scrubFraction_;
    QHash<QString, double> durations_;
    // Kivos whose movie the last measure could not read; their cards say so.
    QSet<QString> unreadable_;
    // Counts each kivo's remeasures: a measure begun before one is not kept.
    QHash<QString, quint64> measures_;
    QHash<QString, QImage> posters_;
    // The posters' ids, the least recently shown first; how many cards show each kivo.
    QList<QString> posterOrder_;
    QHash<QString, int> shownBy_;
    // The kivos with scrub frames, the least recently hovered first.
    QList<QString> scrubOrder_;
    QHash<QString, std::shared_ptr<std::atomic<bool>>> extrasLoading_;
    QHash<QString, LibraryCardState*> cardStates_;
    QTimer relabelTimer_;
    std::optional<QDateTime> relabelAt_;

    QPointer<KivoThumbsWriter> thumbs_;
    QMetaObject::Connection thumbsWatch_;
    QHash<QString, int> seenLanded_;

    QPointer<EditorModel> editor_;
    OpenKivo* open_ = nullptr; // the document and editor of the open kivo
    QPointer<PlaybackOnlyModel> playback_;
    // The views holding what is leaving, and what left and is still held.
    QList<QPointer<QObject>> leavingHolders_;
    QList<QPointer<QObject>> held_;
    std::optional<std::pair<QString, QString>> opening_;
    std::shared_ptr<QPromise<void>> openingDone_;
    std::optional<QString> toast_;
    // Stops that came while an opening ran: their movies, each with the promise of its
    // opening.
    QList<std::pair<QString, std::shared_ptr<QPromise<void>>>> waitingStops_;
    // The movie the last stop opened: the staged moment hands back only to it.
    std::optional<QString> stopMovie_;
    bool opensUnseen_ = false;
    void setOpensUnseen(bool unseen);
    bool refreshing_ = false;
};

} // namespace Surfaces
