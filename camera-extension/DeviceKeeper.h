#pragma once

#include "KivoCameraDevice.h"
#include "SinkGate.h"

#include <QFileSystemWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <memory>

// Keeps "Kivo Camera" published for the life of the program. Without a PipeWire server
// (none yet at login, or one that went away) there is no device: the keeper waits for
// one, trying again after pauses that grow to a few seconds and at once when the
// server's socket appears, and publishes the device anew when it can.
//
// A main-thread object.
class DeviceKeeper : public QObject
{
public:
    DeviceKeeper(QImage idleCard, SinkGate gate);
    ~DeviceKeeper() override;

    // Tries to publish now; on failure the keeper goes on waiting by itself.
    void start();
    bool published() const { return device_ != nullptr; }

    // The longest pause between two tries, in seconds: long enough that a missing server
    // costs next to nothing, short enough that the camera is back soon after it comes.
    static constexpr double kLongestPauseSeconds = 8.0;
    static constexpr double kFirstPauseSeconds = 0.5;

private:
    void tryPublish();
    void lost();
    void waitForServer();
    void watchSocketFolder();

    QImage card_;
    SinkGate gate_;
    std::unique_ptr<KivoCameraDevice> device_;
    QTimer retry_;
    QFileSystemWatcher socketFolder_;
    double pauseSeconds_ = kFirstPauseSeconds;
    // Failures are told while the pause still grows; after that the keeper waits quietly.
    bool toldLongestWait_ = false;
};
