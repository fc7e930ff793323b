#include "PipeWireProbe.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstring>
#include <mutex>
#include <ctime>

namespace kivo::test
{

namespace
{

constexpr int W = 1920, H = 1080;

std::once_flag initOnce;

} // namespace

double uptimeNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

QRgb codedColour(uint64_t n)
{
    return qRgb(0x5a, int((n >> 8) & 0xff), int(n & 0xff));
}

int64_t ptsFor(uint64_t n)
{
    return int64_t(7'000'000'000) + int64_t(n) * 16'666'667;
}

struct PipeWireClient::Impl {
    enum class Kind { consumer, standIn, sender } kind = Kind::consumer;
    QStringList properties;
    QString target;
    bool input = true;
    bool i420 = false;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener {};
    uint32_t format = 0;

    mutable std::mutex lock;
    std::vector<SeenFrame> seen;
    uint64_t sentCount = 0;

    ~Impl()
    {
        if (!loop)
            return;
        pw_thread_loop_lock(loop);
        if (stream) {
            spa_hook_remove(&listener);
            pw_stream_destroy(stream);
        }
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }

    bool start();
};

namespace
{

using Impl = PipeWireClient::Impl;

const spa_pod* formatParam(spa_pod_builder* b, spa_video_format format)
{
    spa_rectangle size { W, H };
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&size)));
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* d = static_cast<Impl*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_video_info_raw info {};
    if (spa_format_video_raw_parse(param, &info) >= 0)
        d->format = info.format;
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[2];
    int n = 0;
    if (d->kind == Impl::Kind::sender)
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers,
            SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(8, 1, 8), SPA_PARAM_BUFFERS_blocks,
            SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(W * H * 4), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(W * 4)));
    params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(d->stream, params, uint32_t(n));
}

QRgb pixelAt(const uint8_t* base, int stride, int x, int y)
{
    const uint8_t* p = base + size_t(y) * size_t(stride) + size_t(x) * 4;
    return qRgba(p[2], p[1], p[0], p[3]);
}

void onProcess(void* data)
{
    auto* d = static_cast<Impl*>(data);
    // A sender fills its buffers in sendNext() only; consumers and stand-in sinks note
    // what they are given.
    if (!d->input)
        return;
    while (pw_buffer* b = pw_stream_dequeue_buffer(d->stream)) {
        spa_buffer* buffer = b->buffer;
        SeenFrame frame;
        frame.arrivedUptime = uptimeNow();
        frame.format = d->format;
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            frame.pts = header->pts;
            frame.seq = header->seq;
        }
        if (buffer->n_datas >= 1 && buffer->datas[0].data && buffer->datas[0].chunk) {
            const auto* base = static_cast<const uint8_t*>(buffer->datas[0].data) + buffer->datas[0].chunk->offset;
            const int stride = buffer->datas[0].chunk->stride;
            if (d->format == SPA_VIDEO_FORMAT_BGRA && stride >= W * 4
                && buffer->datas[0].chunk->size >= uint32_t(stride) * H) {
                frame.corner = pixelAt(base, stride, 10, 10);
                frame.centre = pixelAt(base, stride, 960, 540);
            } else if (d->format == SPA_VIDEO_FORMAT_I420 && buffer->datas[0].chunk->size >= uint32_t(W * H * 3 / 2)) {
                frame.lumaCorner = base[10 * W + 10];
            }
        }
        {
            std::lock_guard guard(d->lock);
            d->seen.push_back(frame);
        }
        pw_stream_queue_buffer(d->stream, b);
    }
}

const pw_stream_events streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

} // namespace

bool Impl::start()
{
    std::call_once(initOnce, [] { pw_init(nullptr, nullptr); });
    loop = pw_thread_loop_new("kivo.test.pipewire", nullptr);
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!loop || !context || pw_thread_loop_start(loop) < 0)
        return false;
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    bool ok = core != nullptr;
    if (ok) {
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", nullptr);
        for (int i = 0; i + 1 < properties.size(); i += 2)
            pw_properties_set(props, properties[i].toUtf8().constData(), properties[i + 1].toUtf8().constData());
        if (!target.isEmpty())
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.toUtf8().constData());
        stream = pw_stream_new(core, "kivo-test", props);
        ok = stream != nullptr;
    }
    if (ok) {
        pw_stream_add_listener(stream, &listener, &streamEvents, this);
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[1] = { formatParam(&b, i420 ? SPA_VIDEO_FORMAT_I420 : SPA_VIDEO_FORMAT_BGRA) };
        int flags = PW_STREAM_FLAG_MAP_BUFFERS;
        if (kind != Kind::standIn)
            flags |= PW_STREAM_FLAG_AUTOCONNECT;
        if (kind == Kind::sender)
            flags |= PW_STREAM_FLAG_DRIVER;
        ok = pw_stream_connect(stream, input ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
                 pw_stream_flags(flags), params, 1)
            >= 0;
    }
    pw_thread_loop_unlock(loop);
    return ok;
}

PipeWireClient::PipeWireClient()
    : d(std::make_unique<Impl>())
{
}

PipeWireClient::~PipeWireClient() = default;

CameraConsumer::CameraConsumer(const QString& target, bool i420)
{
    d->kind = Impl::Kind::consumer;
    d->target = target;
    d->i420 = i420;
    d->input = true;
    d->properties = { QStringLiteral(PW_KEY_MEDIA_CATEGORY), QStringLiteral("Capture"),
        QStringLiteral(PW_KEY_MEDIA_ROLE), QStringLiteral("Camera") };
}

bool CameraConsumer::start()
{
    return d->start();
}

std::vector<SeenFrame> CameraConsumer::frames() const
{
    std::lock_guard guard(d->lock);
    return d->seen;
}

StandInNode::StandInNode(const QStringList& properties, bool input)
{
    d->kind = Impl::Kind::standIn;
    d->properties = properties;
    d->input = input;
}

bool StandInNode::start()
{
    return d->start();
}

std::vector<SeenFrame> StandInNode::frames() const
{
    std::lock_guard guard(d->lock);
    return d->seen;
}

FrameSender::FrameSender(const QString& target)
{
    d->kind = Impl::Kind::sender;
    d->target = target;
    d->input = false;
    d->properties = { QStringLiteral(PW_KEY_NODE_NAME), QStringLiteral("kivo-test-sender") };
}

bool FrameSender::start()
{
    return d->start();
}

bool FrameSender::sendNext()
{
    pw_thread_loop_lock(d->loop);
    pw_buffer* out = pw_stream_dequeue_buffer(d->stream);
    if (!out) {
        pw_thread_loop_unlock(d->loop);
        return false;
    }
    spa_buffer* buffer = out->buffer;
    const uint64_t n = d->sentCount + 1;
    bool filled = false;
    if (buffer->n_datas >= 1 && buffer->datas[0].data && buffer->datas[0].maxsize >= uint32_t(W * H * 4)) {
        auto* pixels = static_cast<uint32_t*>(buffer->datas[0].data);
        std::fill(pixels, pixels + W * H, uint32_t(codedColour(n)));
        buffer->datas[0].chunk->offset = 0;
        buffer->datas[0].chunk->size = W * H * 4;
        buffer->datas[0].chunk->stride = W * 4;
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            header->pts = ptsFor(n);
            header->seq = n;
        }
        filled = true;
    }
    pw_stream_queue_buffer(d->stream, out);
    if (filled) {
        pw_stream_trigger_process(d->stream);
        d->sentCount = n;
    }
    pw_thread_loop_unlock(d->loop);
    return filled;
}

uint64_t FrameSender::sent() const
{
    return d->sentCount;
}

QList<QPair<QString, QVariantMap>> dumpedNodes(const QProcessEnvironment& environment)
{
    QProcess dump;
    dump.setProcessEnvironment(environment);
    dump.start(QStringLiteral("pw-dump"), {});
    dump.waitForFinished(20000);
    const QByteArray out = dump.readAllStandardOutput();
    QList<QPair<QString, QVariantMap>> nodes;
    for (const QJsonValue& value : QJsonDocument::fromJson(out).array()) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("type")).toString() != QLatin1String("PipeWire:Interface:Node"))
            continue;
        QVariantMap props
            = object.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject().toVariantMap();
        props.insert(QStringLiteral("object.id"), object.value(QStringLiteral("id")).toVariant());
        nodes.append({ props.value(QStringLiteral("node.name")).toString(), props });
    }
    return nodes;
}

QList<QPair<QString, QString>> dumpedLinks()
{
    QByteArray out;
    runProgram(QStringLiteral("pw-dump"), {}, &out, 20000);
    const QJsonArray objects = QJsonDocument::fromJson(out).array();
    QMap<qint64, QString> names;
    for (const QJsonValue& value : objects) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("PipeWire:Interface:Node"))
            names[object.value(QStringLiteral("id")).toInteger()] = object.value(QStringLiteral("info"))
                                                                         .toObject()
                                                                         .value(QStringLiteral("props"))
                                                                         .toObject()
                                                                         .value(QStringLiteral("node.name"))
                                                                         .toString();
    }
    QList<QPair<QString, QString>> links;
    for (const QJsonValue& value : objects) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("type")).toString() != QLatin1String("PipeWire:Interface:Link"))
            continue;
        const QJsonObject info = object.value(QStringLiteral("info")).toObject();
        links.append({ names.value(info.value(QStringLiteral("output-node-id")).toInteger()),
            names.value(info.value(QStringLiteral("input-node-id")).toInteger()) });
    }
    return links;
}

bool installCamera(const QString& prefix, QString* message)
{
    QByteArray out;
    const QString build = qEnvironmentVariable("KIVO_BUILD_DIR");
    const int status = runProgram(QStringLiteral("cmake"),
        { QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix, QStringLiteral("--component"),
            QStringLiteral("camera") },
        &out, kEventCeiling);
    if (status != 0 && message)
        *message = QStringLiteral("cmake --install failed (%1): %2").arg(status).arg(QString::fromUtf8(out));
    return status == 0;
}

} // namespace kivo::test
