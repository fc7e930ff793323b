#pragma once

#include "SinkGate.h"

#include <QImage>
#include <QString>

#include <pipewire/pipewire.h>
#include <spa/param/video/raw.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

// The camera device "Kivo Camera" on PipeWire: a Video/Source node that video apps
// read and a Video/Sink node "Kivo Camera Sink" that Kivo fills. Frames from Kivo are
// forwarded with their times; while none arrive, the idle card is shown.
//
// Everything runs on one PipeWire thread loop: the registry, both streams' events and
// the idle ticker, so the device's own state needs no lock.
class KivoCameraDevice
{
public:
    KivoCameraDevice(QImage idleCard, SinkGate gate);
    ~KivoCameraDevice();
    KivoCameraDevice(const KivoCameraDevice&) = delete;
    KivoCameraDevice& operator=(const KivoCameraDevice&) = delete;

    // Connects to PipeWire and publishes both nodes. False (with a log line) when
    // PipeWire cannot be reached or a node cannot be made; stop() then lets go of what
    // was made.
    bool start();
    void stop();

    // Called on the loop thread once the server has gone away: the device cannot
    // carry on and the program should end.
    std::function<void()> onDisconnected;
    // Whether a server that cannot be reached is logged: a caller that keeps trying
    // says it once itself.
    bool reportFailures = true;

    // Public for the C callbacks of PipeWire.
    struct Impl;

private:
    Impl* d;
};
