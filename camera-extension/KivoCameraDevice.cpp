#include "KivoCameraDevice.h"

#include "CameraContract.h"
#include "I420.h"
#include "IdleTicker.h"

#include <spa/buffer/meta.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

void logLine(const QString& text)
{
    const QByteArray line = (QStringLiteral("Kivo Camera: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

double uptimeSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::uint64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

const spa_pod* videoFormat(spa_pod_builder* b, spa_video_format format)
{
    spa_rectangle size { KivoCamera::width, KivoCamera::height };
    spa_fraction rate { KivoCamera::fps, 1 };
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

// The format the peer chose, when it is one of ours at our size.
spa_video_format acceptedFormat(const spa_pod* param)
{
    if (!param)
        return SPA_VIDEO_FORMAT_UNKNOWN;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return SPA_VIDEO_FORMAT_UNKNOWN;
    spa_video_info_raw info {};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return SPA_VIDEO_FORMAT_UNKNOWN;
    if (info.size.width != uint32_t(KivoCamera::width) || info.size.height != uint32_t(KivoCamera::height))
        return SPA_VIDEO_FORMAT_UNKNOWN;
    if (info.format != SPA_VIDEO_FORMAT_BGRA && info.format != SPA_VIDEO_FORMAT_I420)
        return SPA_VIDEO_FORMAT_UNKNOWN;
    return info.format;
}

void announceBuffers(pw_stream* stream, spa_video_format format, int maxBuffers)
{
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const bool bgra = format == SPA_VIDEO_FORMAT_BGRA;
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers,
        SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(maxBuffers, 2, maxBuffers),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(bgra ? KivoCamera::bgraSize : KivoCamera::i420Size), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(bgra ? KivoCamera::bgraStride : KivoCamera::width)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(stream, params, 2);
}

QString describe(const SinkGate::Verdict& verdict, pid_t pid)
{
    if (verdict.program.isEmpty())
        return QStringLiteral("process %1").arg(pid);
    return QStringLiteral("%1 (process %2)").arg(verdict.program).arg(pid);
}

} // namespace

struct KivoCameraDevice::Impl {
    KivoCameraDevice* owner = nullptr;
    QImage card;
    SinkGate gate;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {};
    spa_hook registryListener {};

    pw_stream* source = nullptr;
    spa_hook sourceListener {};
    spa_video_format sourceFormat = SPA_VIDEO_FORMAT_UNKNOWN;
    bool sourceStreaming = false;
    std::uint64_t sequence = 0;

    pw_stream* sink = nullptr;
    spa_hook sinkListener {};
    bool sinkFormatOk = false;
    double retryDelay = 0.5;
    spa_source* retryTimer = nullptr;

    spa_source* idleTimer = nullptr;
    // Seconds of uptime when the last frame from Kivo arrived; 0 before the first. Read
    // and written only on the loop thread.
    double lastSinkFrameUptime = 0;
    bool deliveredFirst = false;

    // What the registry says: the server-set pid of each client, the client of each
    // node, and the links into the sink node with whether their sender was allowed.
    std::map<uint32_t, pid_t> clientPids;
    std::map<uint32_t, uint32_t> nodeClients;
    std::set<uint32_t> acceptedLinks;
    std::set<uint32_t> refusedLinks;
    bool stopped = false;

    Impl(QImage c, SinkGate g)
        : card(std::move(c))
        , gate(std::move(g))
    {
    }

    bool sinkOpen() const { return !acceptedLinks.empty() && refusedLinks.empty(); }

    bool makeSource();
    bool makeSink();
    void destroySink();
    void scheduleSinkRetry();
    void judgeLink(uint32_t linkId, uint32_t outputNode, uint32_t inputNode);
    void forward(const uint8_t* bgra, int stride, std::uint64_t pts, std::uint64_t seq);
    void onSinkProcess();
    void onIdleTick();
};

namespace
{

using Impl = KivoCameraDevice::Impl;

uint32_t parseId(const char* text)
{
    if (!text)
        return SPA_ID_INVALID;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value >= SPA_ID_INVALID)
        return SPA_ID_INVALID;
    return uint32_t(value);
}

void onCoreError(void* data, uint32_t id, int, int res, const char* message)
{
    auto* d = static_cast<Impl*>(data);
    if (id != PW_ID_CORE || res != -EPIPE || d->stopped)
        return;
    // The server is gone and the device with it: the owner waits for a new server.
    logLine(QStringLiteral("lost the PipeWire server: %1").arg(QString::fromUtf8(message ? message : "")));
    d->stopped = true;
    if (d->owner->onDisconnected)
        d->owner->onDisconnected();
}

const pw_core_events coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* d = static_cast<Impl*>(data);
    if (!props)
        return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        const char* pid = spa_dict_lookup(props, PW_KEY_SEC_PID);
        const uint32_t value = parseId(pid);
        d->clientPids[id] = value == SPA_ID_INVALID ? pid_t(0) : pid_t(value);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        d->nodeClients[id] = parseId(spa_dict_lookup(props, PW_KEY_CLIENT_ID));
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        d->judgeLink(id, parseId(spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE)),
            parseId(spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE)));
    }
}

void onGlobalRemove(void* data, uint32_t id)
{
    auto* d = static_cast<Impl*>(data);
    d->clientPids.erase(id);
    d->nodeClients.erase(id);
    d->refusedLinks.erase(id);
    if (d->acceptedLinks.erase(id) && d->acceptedLinks.empty()) {
        d->deliveredFirst = false;
        logLine(QStringLiteral("sink stream stopped"));
    }
}

const pw_registry_events registryEvents = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    events.global_remove = onGlobalRemove;
    return events;
}();

void onSourceParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* d = static_cast<Impl*>(data);
    if (id != SPA_PARAM_Format)
        return;
    d->sourceFormat = acceptedFormat(param);
    if (d->sourceFormat != SPA_VIDEO_FORMAT_UNKNOWN)
        announceBuffers(d->source, d->sourceFormat, 8);
}

void onSourceStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* d = static_cast<Impl*>(data);
    d->sourceStreaming = state == PW_STREAM_STATE_STREAMING;
}

const pw_stream_events sourceEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onSourceStateChanged;
    events.param_changed = onSourceParamChanged;
    return events;
}();

void onSinkParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* d = static_cast<Impl*>(data);
    if (id != SPA_PARAM_Format)
        return;
    d->sinkFormatOk = acceptedFormat(param) == SPA_VIDEO_FORMAT_BGRA;
    if (d->sinkFormatOk)
        announceBuffers(d->sink, SPA_VIDEO_FORMAT_BGRA, KivoCamera::sinkQueueSize);
}

void onSinkStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* d = static_cast<Impl*>(data);
    // An error, or the node taken away from under the stream (another client may
    // destroy it): either way the camera has no sink until it is made anew.
    if ((state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) || d->stopped)
        return;
    if (!error)
        error = "the sink node was removed";
    // A failing sink is made anew after a pause that grows with every failure in a
    // row, so a fault that persists costs neither a busy loop nor a flood of lines.
    logLine(QStringLiteral("sink stream failed: %1; trying again in %2 s")
                .arg(QString::fromUtf8(error ? error : "unknown error"))
                .arg(d->retryDelay, 0, 'f', 1));
    d->scheduleSinkRetry();
}

void onSinkProcess(void* data)
{
    static_cast<Impl*>(data)->onSinkProcess();
}

const pw_stream_events sinkEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onSinkStateChanged;
    events.param_changed = onSinkParamChanged;
    events.process = onSinkProcess;
    return events;
}();

void onIdleTimer(void* data, uint64_t)
{
    static_cast<Impl*>(data)->onIdleTick();
}

void onRetryTimer(void* data, uint64_t)
{
    auto* d = static_cast<Impl*>(data);
    if (d->stopped)
        return;
    d->destroySink();
    if (!d->makeSink())
        d->scheduleSinkRetry();
}

timespec toTimespec(double seconds)
{
    timespec value {};
    value.tv_sec = time_t(seconds);
    value.tv_nsec = long((seconds - double(value.tv_sec)) * 1e9);
    return value;
}

} // namespace

bool Impl::makeSource()
{
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, KivoCamera::deviceUid,
        PW_KEY_NODE_DESCRIPTION, KivoCamera::deviceName, PW_KEY_NODE_NICK, KivoCamera::deviceName,
        KivoCamera::uidKey, KivoCamera::deviceUid, nullptr);
    source = pw_stream_new(core, KivoCamera::deviceName, props);
    if (!source) {
        logLine(QStringLiteral("could not add the device: %1").arg(QString::fromUtf8(std::strerror(errno))));
        return false;
    }
    pw_stream_add_listener(source, &sourceListener, &sourceEvents, this);
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    // BGRA is the camera's own format; I420 for the many video apps that take only YUV.
    const spa_pod* params[2] = { videoFormat(&b, SPA_VIDEO_FORMAT_BGRA), videoFormat(&b, SPA_VIDEO_FORMAT_I420) };
    const int res = pw_stream_connect(source, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 2);
    if (res < 0) {
        logLine(QStringLiteral("could not add the device: %1").arg(QString::fromUtf8(spa_strerror(res))));
        return false;
    }
    return true;
}

bool Impl::makeSink()
{
    // Not autoconnected: the session manager links Kivo's stream to it by name, and
    // nothing else is linked on its behalf.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_MEDIA_CLASS, "Video/Sink", PW_KEY_NODE_NAME, KivoCamera::sinkNodeName, PW_KEY_NODE_DESCRIPTION,
        KivoCamera::sinkName, PW_KEY_NODE_NICK, KivoCamera::sinkName, KivoCamera::uidKey, KivoCamera::deviceUid,
        nullptr);
    sink = pw_stream_new(core, KivoCamera::sinkName, props);
    if (!sink) {
        logLine(QStringLiteral("could not add streams: %1").arg(QString::fromUtf8(std::strerror(errno))));
        return false;
    }
    pw_stream_add_listener(sink, &sinkListener, &sinkEvents, this);
    uint8_t storage[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[1] = { videoFormat(&b, SPA_VIDEO_FORMAT_BGRA) };
    const int res = pw_stream_connect(sink, PW_DIRECTION_INPUT, PW_ID_ANY, PW_STREAM_FLAG_MAP_BUFFERS, params, 1);
    if (res < 0) {
        logLine(QStringLiteral("could not add streams: %1").arg(QString::fromUtf8(spa_strerror(res))));
        destroySink();
        return false;
    }
    return true;
}

void Impl::destroySink()
{
    if (!sink)
        return;
    spa_hook_remove(&sinkListener);
    pw_stream_destroy(sink);
    sink = nullptr;
    sinkFormatOk = false;
}

void Impl::scheduleSinkRetry()
{
    pw_loop* l = pw_thread_loop_get_loop(loop);
    timespec value = toTimespec(retryDelay);
    timespec interval {};
    pw_loop_update_timer(l, retryTimer, &value, &interval, false);
    retryDelay = std::min(retryDelay * 2, 30.0);
}

void Impl::judgeLink(uint32_t linkId, uint32_t outputNode, uint32_t inputNode)
{
    if (!sink || inputNode == SPA_ID_INVALID || inputNode != pw_stream_get_node_id(sink))
        return;
    pid_t pid = 0;
    if (const auto node = nodeClients.find(outputNode); node != nodeClients.end())
        if (const auto client = clientPids.find(node->second); client != clientPids.end())
            pid = client->second;
    const SinkGate::Verdict verdict = gate.judge(pid);
    if (!verdict.allowed) {
        refusedLinks.insert(linkId);
        logLine(QStringLiteral("refused a sink stream from %1: only %2 may send frames")
                    .arg(describe(verdict, pid), gate.allowedProgram()));
        pw_registry_destroy(registry, linkId);
        return;
    }
    const bool first = acceptedLinks.empty();
    acceptedLinks.insert(linkId);
    if (first)
        logLine(QStringLiteral("sink stream started; pulling"));
}

void Impl::onSinkProcess()
{
    // Take every waiting buffer; only the newest is forwarded.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(sink)) {
        if (newest)
            pw_stream_queue_buffer(sink, newest);
        newest = b;
    }
    if (!newest)
        return;
    spa_buffer* buffer = newest->buffer;
    if (sinkOpen() && sinkFormatOk && buffer->n_datas >= 1 && buffer->datas[0].data && buffer->datas[0].chunk) {
        const spa_data& plane = buffer->datas[0];
        const uint32_t offset = plane.chunk->offset;
        const int32_t stride = plane.chunk->stride;
        const uint64_t needed = uint64_t(stride) * uint64_t(KivoCamera::height - 1) + uint64_t(KivoCamera::bgraStride);
        // Sizes come from the peer: a frame that does not fit its own buffer is dropped.
        if (stride >= KivoCamera::bgraStride && offset <= plane.maxsize && needed <= plane.chunk->size
            && uint64_t(offset) + plane.chunk->size <= plane.maxsize) {
            lastSinkFrameUptime = uptimeSeconds();
            if (!deliveredFirst) {
                deliveredFirst = true;
                retryDelay = 0.5;
                logLine(QStringLiteral("first live frame arrived from the app"));
            }
            std::uint64_t pts = monotonicNanoseconds();
            std::uint64_t seq = ++sequence;
            if (auto* header = static_cast<spa_meta_header*>(
                    spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
                if (header->pts >= 0)
                    pts = std::uint64_t(header->pts);
                seq = header->seq;
            }
            forward(static_cast<const uint8_t*>(plane.data) + offset, stride, pts, seq);
        }
    }
    pw_stream_queue_buffer(sink, newest);
}

void Impl::onIdleTick()
{
    if (card.isNull() || !IdleTicker::cardDue(uptimeSeconds(), lastSinkFrameUptime))
        return;
    forward(card.constBits(), int(card.bytesPerLine()), monotonicNanoseconds(), ++sequence);
}

void Impl::forward(const uint8_t* bgra, int stride, std::uint64_t pts, std::uint64_t seq)
{
    if (!sourceStreaming || sourceFormat == SPA_VIDEO_FORMAT_UNKNOWN)
        return;
    pw_buffer* out = pw_stream_dequeue_buffer(source);
    if (!out)
        return; // every video app is still busy with earlier frames: this one is dropped
    spa_buffer* buffer = out->buffer;
    spa_data& plane = buffer->datas[0];
    const bool bgraOut = sourceFormat == SPA_VIDEO_FORMAT_BGRA;
    const uint32_t size = bgraOut ? KivoCamera::bgraSize : KivoCamera::i420Size;
    if (buffer->n_datas < 1 || !plane.data || plane.maxsize < size) {
        pw_stream_queue_buffer(source, out);
        return;
    }
    auto* target = static_cast<uint8_t*>(plane.data);
    if (bgraOut && stride == KivoCamera::bgraStride) {
        std::memcpy(target, bgra, KivoCamera::bgraSize);
    } else if (bgraOut) {
        for (int y = 0; y < KivoCamera::height; ++y)
            std::memcpy(target + std::int64_t(y) * KivoCamera::bgraStride, bgra + std::int64_t(y) * stride,
                KivoCamera::bgraStride);
    } else {
        bgraToI420(bgra, stride, KivoCamera::width, KivoCamera::height, target);
    }
    plane.chunk->offset = 0;
    plane.chunk->size = size;
    plane.chunk->stride = bgraOut ? KivoCamera::bgraStride : KivoCamera::width;
    plane.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = 0;
        header->offset = 0;
        header->pts = int64_t(std::min<std::uint64_t>(pts, uint64_t(INT64_MAX)));
        header->dts_offset = 0;
        header->seq = seq;
    }
    pw_stream_queue_buffer(source, out);
    pw_stream_trigger_process(source);
}

KivoCameraDevice::KivoCameraDevice(QImage idleCard, SinkGate gate)
    : d(new Impl(std::move(idleCard), std::move(gate)))
{
    d->owner = this;
}

KivoCameraDevice::~KivoCameraDevice()
{
    stop();
    delete d;
}

bool KivoCameraDevice::start()
{
    d->loop = pw_thread_loop_new("kivo.camera", nullptr);
    if (!d->loop) {
        logLine(QStringLiteral("could not start its PipeWire thread"));
        return false;
    }
    pw_loop* loop = pw_thread_loop_get_loop(d->loop);
    d->context = pw_context_new(loop, nullptr, 0);
    if (!d->context) {
        logLine(QStringLiteral("could not start its PipeWire thread"));
        return false;
    }
    if (pw_thread_loop_start(d->loop) < 0) {
        logLine(QStringLiteral("could not start its PipeWire thread"));
        return false;
    }
    pw_thread_loop_lock(d->loop);
    d->core = pw_context_connect(d->context, nullptr, 0);
    if (!d->core) {
        const int error = errno;
        pw_thread_loop_unlock(d->loop);
        if (reportFailures)
            logLine(QStringLiteral("could not reach PipeWire: %1").arg(QString::fromUtf8(std::strerror(error))));
        return false;
    }
    pw_core_add_listener(d->core, &d->coreListener, &coreEvents, d);
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(d->registry, &d->registryListener, &registryEvents, d);
    d->idleTimer = pw_loop_add_timer(loop, onIdleTimer, d);
    d->retryTimer = pw_loop_add_timer(loop, onRetryTimer, d);
    const bool made = d->makeSource() && d->makeSink();
    if (made) {
        // At once, then every tenth of a second, for the life of the program.
        timespec first { 0, 1 };
        timespec every = toTimespec(IdleTicker::tickSeconds);
        pw_loop_update_timer(loop, d->idleTimer, &first, &every, false);
    }
    pw_thread_loop_unlock(d->loop);
    return made;
}

void KivoCameraDevice::stop()
{
    if (!d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    d->stopped = true;
    pw_loop* loop = pw_thread_loop_get_loop(d->loop);
    if (d->idleTimer)
        pw_loop_destroy_source(loop, d->idleTimer);
    if (d->retryTimer)
        pw_loop_destroy_source(loop, d->retryTimer);
    d->idleTimer = d->retryTimer = nullptr;
    d->destroySink();
    if (d->source) {
        spa_hook_remove(&d->sourceListener);
        pw_stream_destroy(d->source);
        d->source = nullptr;
    }
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(d->registry));
        d->registry = nullptr;
    }
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
        d->core = nullptr;
    }
    pw_thread_loop_unlock(d->loop);
    pw_thread_loop_stop(d->loop);
    if (d->context)
        pw_context_destroy(d->context);
    pw_thread_loop_destroy(d->loop);
    d->context = nullptr;
    d->loop = nullptr;
}
