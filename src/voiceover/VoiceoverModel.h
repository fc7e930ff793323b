#pragma once

#include "edit/KivoDocument.h"
#include "voiceover/PreviewPlayback.h"
#include "voiceover/VoiceoverRecorder.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Surfaces
{

// Records narration over the kivo open in the editor: armed at the playhead,
// counted down, recorded while the preview plays, then moved beside the movie and
// laid on the strip. Every failure ends as a sentence in `state`. Main thread only.
class VoiceoverModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)

public:
    struct State {
        enum class Kind { ready, countdown, recording, added, failed, idle };
        Kind kind = Kind::idle;
        int number = 0; // of countdown: 3, 2 or 1
        double at = 0; // the armed start of ready, countdown and recording (raw seconds)
        QString sentence; // of added and failed

        static State ready(double at) { return { Kind::ready, 0, at, {} }; }
        static State countdown(int number, double at) { return { Kind::countdown, number, at, {} }; }
        static State recording(double at) { return { Kind::recording, 0, at, {} }; }
        static State added(const QString& sentence) { return { Kind::added, 0, 0, sentence }; }
        static State failed(const QString& sentence) { return { Kind::failed, 0, 0, sentence }; }
        static State idle() { return {}; }

        bool operator==(const State&) const = default;
    };

    using MakeRecorder = std::function<std::shared_ptr<VoiceoverRecording>()>;

    // With a recorder, every attempt uses it; without, each attempt gets a new one
    // over the default microphone, writing into the voiceover folder.
    VoiceoverModel(KivoDocument* document, PreviewPlayback* player, std::shared_ptr<VoiceoverRecording> recorder = {},
        QObject* parent = nullptr);
    ~VoiceoverModel() override;

    const State& state() const { return state_; }
    double seconds() const { return seconds_; }

    // How long each countdown number shows.
    std::chrono::nanoseconds countdownStep { 520'000'000 };

    // The editor's voiceover button: arms, hides the card, or stops a recording.
    void buttonPressed();
    // "Start talking".
    void start();
    // Ends a recording and places it.
    void stop();
    // Abandons whatever the card is doing and hides it.
    void cancel();
    // The span the strip draws for the growing voiceover while recording.
    std::optional<std::pair<double, double>> liveSpan(double playhead) const;

signals:
    void stateChanged();
    void secondsChanged();

private:
    void setState(State state);
    void setSeconds(double seconds);
    void countdown(int number, double at, quint64 flow, std::shared_ptr<VoiceoverRecording> recorder);
    void begin(double at, const std::shared_ptr<VoiceoverRecording>& recorder);
    void tick();
    void place(const VoiceoverKivo& kivo);

    QPointer<KivoDocument> document_;
    PreviewPlayback* player_;
    MakeRecorder makeRecorder_;
    std::shared_ptr<VoiceoverRecording> recorder_;
    QTimer ticker_;
    quint64 flow_ = 0; // the running start flow; a new number ends the one before
    bool flowRunning_ = false;
    State state_;
    double seconds_ = 0;
};

} // namespace Surfaces
