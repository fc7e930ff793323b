#pragma once

#include <QString>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantMap>

#include <QRgb>

#include <cstdint>
#include <memory>
#include <vector>

// Test clients of the private PipeWire server: a video app reading a camera, a
// stand-in node of any kind, a sender that pushes coded frames into a sink node. Each
// keeps its own connection and thread loop.
namespace kivo::test
{

// What a consumer saw of one frame: its header meta and a few pixels.
struct SeenFrame {
    int64_t pts = -1;
    uint64_t seq = 0;
    QRgb corner = 0; // the pixel at (10, 10)
    QRgb centre = 0; // the pixel at (960, 540)
    uint32_t format = 0; // SPA video format: BGRA or I420 (pixels read as BGRA only)
    uint8_t lumaCorner = 0; // the Y byte at (10, 10) for I420
    double arrivedUptime = 0;
};

class PipeWireClient
{
public:
    virtual ~PipeWireClient();
    struct Impl;

protected:
    PipeWireClient();
    std::unique_ptr<Impl> d;
};

// A video app reading the node named `target` (BGRA, or I420 when asked).
class CameraConsumer : public PipeWireClient
{
public:
    explicit CameraConsumer(const QString& target, bool i420 = false);
    bool start();
    std::vector<SeenFrame> frames() const;
};

// A node of this process with the given properties (key, value, key, value...): a
// Video/Sink (input) that notes what it is given, or a Video/Source (output) that
// never sends anything. Linked by no one on its behalf.
class StandInNode : public PipeWireClient
{
public:
    StandInNode(const QStringList& properties, bool input);
    bool start();
    std::vector<SeenFrame> frames() const;
};

// Pushes 1920x1080 BGRA frames into the node named `target`; frame n is filled with
// codedColour(n) and carries pts ptsFor(n) and seq n.
class FrameSender : public PipeWireClient
{
public:
    explicit FrameSender(const QString& target);
    bool start();
    // Sends the next frame when a buffer is free; false otherwise.
    bool sendNext();
    uint64_t sent() const;
};

// The pixel colour of frame n of a coded sequence (opaque), and its time.
QRgb codedColour(uint64_t n);
int64_t ptsFor(uint64_t n);

// The properties of every node in the server as pw-dump tells them, by node.name.
QList<QPair<QString, QVariantMap>> dumpedNodes(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Every link in the server as (output node name, input node name).
QList<QPair<QString, QString>> dumpedLinks();

// Installs kivo-camera from this build into `prefix` with `cmake --install`; false
// with a message on failure.
bool installCamera(const QString& prefix, QString* message);

double uptimeNow();

} // namespace kivo::test
