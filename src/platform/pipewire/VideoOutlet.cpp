#include "VideoOutlet.h"

#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

#include <QFile>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace platform::pipewire
{

namespace
{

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

QString text(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

std::once_flag initOnce;

} // namespace

struct VideoOutlet::Impl {
    struct Node {
        uint32_t client = SPA_ID_INVALID;
        QString name, description, mediaClass, uid;
        pw_proxy* proxy = nullptr; // bound for its full properties (Video nodes only)
        spa_hook listener {};
        Impl* impl = nullptr;
        uint32_t id = 0;
    };

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {};
    spa_hook registryListener {};
    bool broken = false; // the server went away: connect anew next time
    int pendingSync = -1;
    bool synced = false;

    std::map<uint32_t, pid_t> clientPids;
    std::map<uint32_t, std::unique_ptr<Node>> nodes;
    QString uidKey;

    pw_stream* stream = nullptr;
    spa_hook streamListener {};
    int width = 0, height = 0, fps = 0, buffers = 0;
    uint32_t targetSink = 0;
    bool targetGone = false;
    // Every link in the server: link id -> (output node, input node). Kept whole, as
    // the server may tell of a link before our stream learns its own node's id.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> links;
    std::set<uint32_t> undone;

    ~Impl() { disconnect(); }

    bool connect();
    void disconnect();
    bool roundtrip();
    void forgetStream();

    uint32_t ownNode() const { return stream ? pw_stream_get_node_id(stream) : SPA_ID_INVALID; }
    // Whether our stream feeds the target and nothing else. A link of ours to any other
    // node (the session manager may make one) is undone: the screen goes nowhere else.
    bool linkedToTargetAlone()
    {
        const uint32_t own = ownNode();
        if (own == SPA_ID_INVALID || targetGone)
            return false;
        bool toTarget = false, elsewhere = false;
        for (const auto& [id, ends] : links) {
            if (ends.first != own)
                continue;
            if (ends.second == targetSink) {
                toTarget = true;
            } else {
                elsewhere = true;
                if (undone.insert(id).second)
                    pw_registry_destroy(registry, id);
            }
        }
        return toTarget && !elsewhere;
    }
};

namespace
{

using Impl = VideoOutlet::Impl;

void onCoreDone(void* data, uint32_t id, int seq)
{
    auto* d = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && seq == d->pendingSync) {
        d->synced = true;
        pw_thread_loop_signal(d->loop, false);
    }
}

void onCoreError(void* data, uint32_t id, int, int res, const char*)
{
    auto* d = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
        d->broken = true;
        d->targetGone = true;
        pw_thread_loop_signal(d->loop, false);
    }
}

const pw_core_events coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = onCoreDone;
    events.error = onCoreError;
    return events;
}();

void onNodeInfo(void* data, const pw_node_info* info)
{
    auto* node = static_cast<Impl::Node*>(data);
    if (!info || !info->props)
        return;
    node->uid = text(info->props, node->impl->uidKey.toUtf8().constData());
}

const pw_node_events nodeEvents = [] {
    pw_node_events events {};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = onNodeInfo;
    return events;
}();

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* d = static_cast<Impl*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        const uint32_t pid = parseId(props ? spa_dict_lookup(props, PW_KEY_SEC_PID) : nullptr);
        d->clientPids[id] = pid == SPA_ID_INVALID ? pid_t(0) : pid_t(pid);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        auto node = std::make_unique<Impl::Node>();
        node->impl = d;
        node->id = id;
        node->client = parseId(props ? spa_dict_lookup(props, PW_KEY_CLIENT_ID) : nullptr);
        node->name = text(props, PW_KEY_NODE_NAME);
        node->description = text(props, PW_KEY_NODE_DESCRIPTION);
        node->mediaClass = text(props, PW_KEY_MEDIA_CLASS);
        // Only the full properties carry the device's uid: bind the video nodes for them.
        if (node->mediaClass.startsWith(QLatin1String("Video/"))) {
            node->proxy = static_cast<pw_proxy*>(pw_registry_bind(d->registry, id, PW_TYPE_INTERFACE_Node,
                PW_VERSION_NODE, 0));
            if (node->proxy)
                pw_node_add_listener(reinterpret_cast<pw_node*>(node->proxy), &node->listener, &nodeEvents,
                    node.get());
        }
        d->nodes[id] = std::move(node);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0 && props) {
        d->links[id] = { parseId(spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE)),
            parseId(spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE)) };
        // Undo a stray link of ours at once, not only at the next frame.
        if (d->stream)
            d->linkedToTargetAlone();
    }
}

void onGlobalRemove(void* data, uint32_t id)
{
    auto* d = static_cast<Impl*>(data);
    d->clientPids.erase(id);
    d->links.erase(id);
    d->undone.erase(id);
    if (id == d->targetSink && d->targetSink != 0)
        d->targetGone = true;
    if (auto node = d->nodes.find(id); node != d->nodes.end()) {
        if (node->second->proxy) {
            spa_hook_remove(&node->second->listener);
            pw_proxy_destroy(node->second->proxy);
        }
        d->nodes.erase(node);
    }
}

const pw_registry_events registryEvents = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    events.global_remove = onGlobalRemove;
    return events;
}();

void onStreamParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* d = static_cast<Impl*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const int stride = d->width * 4;
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers,
        SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(d->buffers, 1, d->buffers),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * d->height),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(d->stream, params, 2);
}

const pw_stream_events streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.param_changed = onStreamParamChanged;
    return events;
}();

} // namespace

bool Impl::roundtrip()
{
    synced = false;
    pendingSync = pw_core_sync(core, PW_ID_CORE, 0);
    while (!synced && !broken)
        if (pw_thread_loop_timed_wait(loop, 1) != 0)
            return false;
    return synced;
}

bool Impl::connect()
{
    if (core && !broken)
        return true;
    disconnect();
    if (const auto opened = platform::libraries::open(platform::libraries::Library::pipewire); !opened) {
        platform::log::write(QStringLiteral("Kivo: PipeWire cannot be used: ") + opened.error());
        return false;
    }
    std::call_once(initOnce, [] { pw_init(nullptr, nullptr); });
    loop = pw_thread_loop_new("kivo.live.pipewire", nullptr);
    if (!loop)
        return false;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) < 0) {
        disconnect();
        return false;
    }
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    bool ok = core != nullptr;
    if (ok) {
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        // Once for the globals, once more for the properties of the nodes bound meanwhile.
        ok = roundtrip() && roundtrip();
    }
    pw_thread_loop_unlock(loop);
    if (!ok)
        disconnect();
    return ok;
}

void Impl::forgetStream()
{
    if (!stream)
        return;
    spa_hook_remove(&streamListener);
    pw_stream_destroy(stream);
    stream = nullptr;
    targetSink = 0;
    targetGone = false;
}

void Impl::disconnect()
{
    if (!loop)
        return;
    pw_thread_loop_lock(loop);
    forgetStream();
    for (auto& [id, node] : nodes)
        if (node->proxy) {
            spa_hook_remove(&node->listener);
            pw_proxy_destroy(node->proxy);
        }
    nodes.clear();
    clientPids.clear();
    links.clear();
    undone.clear();
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context)
        pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
    context = nullptr;
    loop = nullptr;
    broken = false;
}

VideoOutlet::VideoOutlet()
    : d(std::make_unique<Impl>())
{
}

VideoOutlet::~VideoOutlet() = default;

bool VideoOutlet::runs(pid_t pid, const QString& program)
{
    if (pid <= 0 || program.isEmpty())
        return false;
    const QByteArray proc = QByteArray("/proc/") + QByteArray::number(pid);
    struct stat status {};
    if (::stat(proc.constData(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((proc + "/exe").constData(), target, sizeof target - 1);
    // A replaced or deleted program reads with " (deleted)" after its path: no match.
    return n > 0 && QFile::decodeName(QByteArray(target, int(n))) == program;
}

VideoOutlet::Lookup VideoOutlet::find(const QString& uidKey, const QString& uid, const QString& sinkDescription,
    const QString& trustedProgram)
{
    Lookup lookup;
    if (d->loop && d->uidKey != uidKey)
        d->disconnect();
    d->uidKey = uidKey;
    if (!d->connect())
        return lookup;
    pw_thread_loop_lock(d->loop);
    const Impl::Node* device = nullptr;
    for (const auto& [id, node] : d->nodes) {
        if (node->mediaClass != QLatin1String("Video/Source") || node->uid != uid)
            continue;
        const auto client = d->clientPids.find(node->client);
        if (client != d->clientPids.end() && runs(client->second, trustedProgram)) {
            device = node.get();
            break;
        }
    }
    if (device) {
        lookup.missing = Missing::sink;
        const Impl::Node* sink = nullptr;
        for (const auto& [id, node] : d->nodes)
            if (node->client == device->client && node->description == sinkDescription) {
                sink = node.get();
                break;
            }
        if (!sink)
            for (const auto& [id, node] : d->nodes)
                if (node->client == device->client && node->mediaClass == QLatin1String("Video/Sink")
                    && node->uid == uid) {
                    sink = node.get();
                    break;
                }
        if (sink)
            lookup.target = Target { device->id, sink->id, sink->name };
    }
    pw_thread_loop_unlock(d->loop);
    return lookup;
}

int VideoOutlet::makeStream(const QString& streamName, int width, int height, int fps, int buffers)
{
    if (!d->connect())
        return -ECONNREFUSED;
    if (width <= 0 || height <= 0 || fps <= 0 || buffers <= 0)
        return -EINVAL;
    pw_thread_loop_lock(d->loop);
    d->forgetStream();
    d->width = width;
    d->height = height;
    d->fps = fps;
    d->buffers = buffers;
    const QByteArray name = streamName.toUtf8();
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Playback",
        PW_KEY_NODE_NAME, name.constData(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    d->stream = pw_stream_new(d->core, name.constData(), props);
    const int result = d->stream ? 0 : -(errno ? errno : ENOMEM);
    if (d->stream)
        pw_stream_add_listener(d->stream, &d->streamListener, &streamEvents, d.get());
    pw_thread_loop_unlock(d->loop);
    return result;
}

int VideoOutlet::start(const Target& target)
{
    if (!d->loop || !d->stream)
        return -EINVAL;
    pw_thread_loop_lock(d->loop);
    d->targetSink = target.sink;
    d->targetGone = d->nodes.find(target.sink) == d->nodes.end();
    const QByteArray targetName = target.sinkName.toUtf8();
    const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_TARGET_OBJECT, targetName.constData());
    const spa_dict dict = SPA_DICT_INIT(&item, 1);
    pw_stream_update_properties(d->stream, &dict);
    uint8_t storage[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle size { uint32_t(d->width), uint32_t(d->height) };
    spa_fraction rate { uint32_t(d->fps), 1 };
    const spa_pod* params[1] = { static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format,
        SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate))) };
    const int result = pw_stream_connect(d->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS
            | PW_STREAM_FLAG_DONT_RECONNECT),
        params, 1);
    pw_thread_loop_unlock(d->loop);
    return result < 0 ? result : 0;
}

bool VideoOutlet::push(const uint8_t* bgra, int stride, int64_t ptsNanoseconds, uint64_t sequence)
{
    if (!d->loop || !d->stream || !bgra || stride < d->width * 4)
        return false;
    // The copy too runs under the loop's lock: the loop thread unmaps a stream's
    // buffers when its peer goes away, and must not do so in the middle of it.
    pw_thread_loop_lock(d->loop);
    pw_buffer* out = nullptr;
    if (d->linkedToTargetAlone() && !d->broken)
        out = pw_stream_dequeue_buffer(d->stream);
    if (!out) {
        pw_thread_loop_unlock(d->loop);
        return false;
    }
    spa_buffer* buffer = out->buffer;
    const uint32_t rowBytes = uint32_t(d->width) * 4;
    const uint32_t size = rowBytes * uint32_t(d->height);
    bool filled = false;
    if (buffer->n_datas >= 1 && buffer->datas[0].data && buffer->datas[0].maxsize >= size) {
        auto* target = static_cast<uint8_t*>(buffer->datas[0].data);
        if (stride == int(rowBytes))
            std::memcpy(target, bgra, size);
        else
            for (int y = 0; y < d->height; ++y)
                std::memcpy(target + size_t(y) * rowBytes, bgra + size_t(y) * size_t(stride), rowBytes);
        buffer->datas[0].chunk->offset = 0;
        buffer->datas[0].chunk->size = size;
        buffer->datas[0].chunk->stride = int32_t(rowBytes);
        buffer->datas[0].chunk->flags = 0;
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            header->flags = 0;
            header->offset = 0;
            header->pts = ptsNanoseconds;
            header->dts_offset = 0;
            header->seq = sequence;
        }
        filled = true;
    } else if (buffer->n_datas >= 1 && buffer->datas[0].chunk) {
        buffer->datas[0].chunk->size = 0;
    }
    pw_stream_queue_buffer(d->stream, out);
    if (filled)
        pw_stream_trigger_process(d->stream);
    pw_thread_loop_unlock(d->loop);
    return filled;
}

void VideoOutlet::stop()
{
    if (!d->loop)
        return;
    pw_thread_loop_lock(d->loop);
    d->forgetStream();
    pw_thread_loop_unlock(d->loop);
}

} // namespace platform::pipewire
