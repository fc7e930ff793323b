#include "DeviceKeeper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace
{

void logLine(const QString& text)
{
    const QByteArray line = (QStringLiteral("Kivo Camera: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Where libpipewire looks for the server's socket.
QString socketFolder()
{
    for (const char* name : { "PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR" }) {
        const QString folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            return folder;
    }
    return {};
}

} // namespace

DeviceKeeper::DeviceKeeper(QImage idleCard, SinkGate gate)
    : card_(std::move(idleCard))
    , gate_(std::move(gate))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &DeviceKeeper::tryPublish);
    // A server that starts while the keeper waits makes its socket here: try at once.
    connect(&socketFolder_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!device_ && retry_.isActive()) {
            retry_.stop();
            tryPublish();
        }
    });
}

DeviceKeeper::~DeviceKeeper()
{
    if (device_)
        device_->stop();
}

void DeviceKeeper::start()
{
    tryPublish();
}

void DeviceKeeper::tryPublish()
{
    auto device = std::make_unique<KivoCameraDevice>(card_, gate_);
    device->reportFailures = !toldLongestWait_;
    QPointer<DeviceKeeper> guarded(this);
    // Called on the device's PipeWire thread: the device is let go on this one. A word
    // from a device already given up never takes down the one published after it.
    device->onDisconnected = [guarded, from = device.get()] {
        QMetaObject::invokeMethod(qApp, [guarded, from] {
            if (guarded && guarded->device_.get() == from)
                guarded->lost();
        });
    };
    if (device->start()) {
        device_ = std::move(device);
        pauseSeconds_ = kFirstPauseSeconds;
        toldLongestWait_ = false;
        logLine(QStringLiteral("published Kivo Camera"));
        return;
    }
    device->stop();
    waitForServer();
}

void DeviceKeeper::lost()
{
    if (!device_)
        return;
    device_->stop();
    device_.reset();
    waitForServer();
}

void DeviceKeeper::waitForServer()
{
    watchSocketFolder();
    if (!toldLongestWait_) {
        if (pauseSeconds_ >= kLongestPauseSeconds) {
            logLine(QStringLiteral("no PipeWire server; waiting for one and trying every %1 s")
                        .arg(pauseSeconds_, 0, 'f', 1));
            toldLongestWait_ = true;
        } else {
            logLine(QStringLiteral("no PipeWire server; trying again in %1 s").arg(pauseSeconds_, 0, 'f', 1));
        }
    }
    retry_.start(int(pauseSeconds_ * 1000));
    pauseSeconds_ = std::min(pauseSeconds_ * 2, kLongestPauseSeconds);
}

void DeviceKeeper::watchSocketFolder()
{
    const QString folder = socketFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || socketFolder_.directories().contains(folder))
        return;
    socketFolder_.addPath(folder);
}
