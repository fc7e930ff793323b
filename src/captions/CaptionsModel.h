#pragma once

#include "captions/CaptionEngineRouter.h"
#include "captions/CaptionsPreview.h"
#include "captions/values/CaptionTrack.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <variant>

class KivoDocument;

namespace Surfaces
{

// The editor's model of the captions of one open kivo: the lines as the panel
// shows them, the caption pass (through the app's engine router), writing the
// captions file beside the movie and recording it in the edits, editing a line,
// jumping to it, and the captions button. Main thread only.
class CaptionsModel : public QObject
{
    Q_OBJECT
public:
    struct State {
        enum class Kind { transcribing, failed, idle };
        Kind kind = Kind::idle;
        int seconds = 0;
        QString sentence;

        static State transcribing(int seconds) { return { Kind::transcribing, seconds, {} }; }
        static State failed(const QString& sentence) { return { Kind::failed, 0, sentence }; }
        static State idle() { return { Kind::idle, 0, {} }; }
        bool operator==(const State&) const = default;
    };

    using TrackDone = std::function<void(CaptionOutcome<CaptionTrack>)>;
    using PassDone = std::function<void(CaptionOutcome<CaptionEngineRouter::Pass>)>;
    // A pass over the movie at the URL of a kivo of the duration; calls back on the main thread.
    using Transcriber = std::function<void(const QString& movieURL, double duration, TrackDone done)>;
    using PassRunner = std::function<void(const QString& movieURL, double duration, PassDone done)>;

    CaptionsModel(
        KivoDocument& document, CaptionsPreview& player, Transcriber transcriber = {}, QObject* parent = nullptr);

    const std::vector<CaptionLine>& lines() const { return lines_; }
    const State& state() const { return state_; }
    bool isOpen() const { return isOpen_; }
    // The list is shown while open; the editor closes it on Escape.
    void setIsOpen(bool open);
    const std::optional<QString>& notice() const { return notice_; }

    std::function<void(std::optional<int> count)> onLinesChanged;
    std::function<void(int count, bool opened)> onWritten;
    // The normal pass; onThisMac unless a test puts another.
    PassRunner passRunner = onThisMac;

    QString buttonTitle() const;
    bool buttonIsOn() const;
    void buttonPressed();
    void transcribe(bool openWhenDone);
    void setText(const QString& text, int line);
    void jump(int toLine);
    void showOnVideo(bool on);
    std::optional<QRectF> captionBand(const PreviewLayout& layout);

    // Checks the movie has sound, then runs the app's one router.
    static void onThisMac(const QString& movieURL, double duration, PassDone done);
    static QString sentence(const CaptionFailure& error);

signals:
    void linesChanged();
    void stateChanged();
    void isOpenChanged();
    void noticeChanged();

private:
    struct BandKey {
        QRectF slot;
        double unit = 0;
        QStringList texts;
        bool operator==(const BandKey&) const = default;
    };
    // Why a pass ended without a track: its failure, or a file that could not be written.
    void finish(CaptionOutcome<CaptionTrack> outcome, const QString& url, bool openWhenDone);
    void setState(const State& state);
    void setNotice(const std::optional<QString>& notice);
    void showInPreview(const CaptionTrack& track);

    std::vector<CaptionLine> lines_;
    State state_;
    bool isOpen_ = false;
    std::optional<QString> notice_;
    KivoDocument& document_;
    CaptionsPreview& player_;
    Transcriber transcriber_;
    QTimer* clock_ = nullptr;
    std::optional<std::pair<BandKey, std::optional<QRectF>>> bandMemo_;
};

} // namespace Surfaces
