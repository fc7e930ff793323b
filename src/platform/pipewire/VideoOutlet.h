#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace platform::pipewire
{

// Sends video frames into one Video/Sink node of another program over PipeWire: the
// layer under Go live's virtual camera sink. It keeps its own connection on a thread
// of its own and a mirror of the server's registry, so that finding the node and
// handing over a frame never wait on the server.
//
// A node is trusted only when the process that made it runs `trustedProgram` as the
// same user (the server tells each client's process id). The stream is linked to the
// found node alone: a link the session manager makes elsewhere is undone, and frames
// are refused while the stream is not linked to that node.
class VideoOutlet
{
public:
    VideoOutlet();
    ~VideoOutlet();
    VideoOutlet(const VideoOutlet&) = delete;
    VideoOutlet& operator=(const VideoOutlet&) = delete;

    struct Target {
        uint32_t device = 0; // the Video/Source node of the camera
        uint32_t sink = 0; // its Video/Sink node
        QString sinkName; // that node's node.name
    };
    enum class Missing { device, sink };

    // Looks the camera up in the registry: the Video/Source node carrying `uidKey` =
    // `uid` made by a trusted process, then a node of the same client whose
    // description is `sinkDescription`, else a Video/Sink of that client with the uid.
    // Connects first when needed (waiting at most about a second for the server).
    // `device` when there is no trusted camera (or no server), `sink` when the camera
    // has no sink node.
    struct Lookup {
        std::optional<Target> target;
        Missing missing = Missing::device;
    };
    Lookup find(const QString& uidKey, const QString& uid, const QString& sinkDescription,
        const QString& trustedProgram);

    // Makes the stream: 0, or a negative errno when the stream cannot be made.
    int makeStream(const QString& streamName, int width, int height, int fps, int buffers);
    // Connects the stream to `target`: 0, or a negative errno.
    int start(const Target& target);
    // Hands over one BGRA picture of the stream's size with its time (nanoseconds of
    // the monotonic clock) and sequence number. False when no buffer is free, the
    // stream is not linked to its target alone, or the target has gone.
    bool push(const uint8_t* bgra, int stride, int64_t ptsNanoseconds, uint64_t sequence);
    // Ends the stream; the connection stays for a later start.
    void stop();

    // Whether the process `pid` runs `program` as this user.
    static bool runs(pid_t pid, const QString& program);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace platform::pipewire
