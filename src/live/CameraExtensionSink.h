#pragma once

#include "live/LiveFrameSink.h"
#include "platform/pipewire/VideoOutlet.h"

#include <QString>

#include <mutex>
#include <optional>

// The sending end of the virtual camera: hands every rendered frame to the sink node
// "Kivo Camera Sink" of the running kivo-camera over PipeWire. Never blocks the render
// loop: a frame that cannot be handed over at once is counted and dropped. Its health
// says in one sentence why the camera is not receiving frames.
//
// The screen goes only to the kivo-camera installed beside this kivo: a node of any
// other program, whatever its name, counts as the camera not being installed.
class CameraExtensionSink : public LiveFrameSink
{
public:
    CameraExtensionSink();
    // `cameraProgram`: the kivo-camera whose nodes are trusted (by default the one
    // installed beside the running kivo).
    explicit CameraExtensionSink(QString cameraProgram);
    ~CameraExtensionSink() override;

    QString name() const override;
    LiveSinkHealth health() const override;
    int buffersHeld() const override;
    std::expected<void, QString> open(const LiveFormat& format) override;
    void consume(const LiveFrame& frame) override;
    void close() override;

    // The kivo-camera in the same folder as the running program.
    static QString installedCameraProgram();

    static QString notInstalledSentence();
    static QString inboxMissingSentence();
    static QString queueRefusedSentence(int status);
    static QString wouldNotStartSentence(int status);
    static QString notTakingFramesSentence();

    // Refusals in a row after which the camera counts as not taking frames.
    static constexpr int stalledAfter = 120;
    // Seconds between two connection attempts at least.
    static constexpr double connectInterval = 2.0;

private:
    void connectIfNeeded();

    const QString cameraProgram_;

    mutable std::mutex lock;
    // Guarded by `lock`.
    std::optional<QString> sentence;
    bool opened = false;
    bool consumedAny = false;
    int dropped = 0;
    int refusedInARow = 0;

    // Touched only by open(), consume() and close(), which never overlap.
    platform::pipewire::VideoOutlet outlet;
    bool connected = false;
    double lastConnectAttempt = 0;
};
