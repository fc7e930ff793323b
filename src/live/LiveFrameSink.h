#pragma once
// What Go live asks of a frame sink, as far as the virtual camera sink uses it.
#include "platform/media/MediaTime.h"
#include <QImage>
#include <QString>
#include <QSize>
#include <variant>
struct LiveFormat { QSize canvas {1920,1080}; int fps = 60; };
struct LiveFrame { QImage pixelBuffer; platform::media::MediaTime time; platform::media::MediaTime duration; uint64_t sequence = 0; };
struct LiveSinkHealth {
    struct Running { int dropped = 0; bool operator==(const Running&) const = default; };
    struct Degraded { QString sentence; bool operator==(const Degraded&) const = default; };
    struct Failed { QString sentence; bool operator==(const Failed&) const = default; };
    struct Idle { bool operator==(const Idle&) const = default; };
    struct Opening { bool operator==(const Opening&) const = default; };
    std::variant<Running, Degraded, Failed, Idle, Opening> value;
    static LiveSinkHealth running(int d) { return {Running{d}}; }
    static LiveSinkHealth failed(QString s) { return {Failed{s}}; }
    static LiveSinkHealth idle() { return {Idle{}}; }
    static LiveSinkHealth opening() { return {Opening{}}; }
    bool operator==(const LiveSinkHealth&) const = default;
};
class LiveFrameSink {
public:
    virtual ~LiveFrameSink() = default;
    virtual QString name() const = 0;
    virtual LiveSinkHealth health() const = 0;
    virtual int buffersHeld() const = 0;
    virtual void open(const LiveFormat& format) = 0;
    virtual void consume(const LiveFrame& frame) = 0;
    virtual void close() = 0;
};
