#include "platform/media/AudioPackets.h"

#include "platform/media/FFmpegSupport.h"

namespace platform::media
{

using namespace detail;

int EncodedAudioFormat::sampleRate() const
{
    return parameters_ ? parameters_->sample_rate : 0;
}

int EncodedAudioFormat::channels() const
{
    return parameters_ ? parameters_->ch_layout.nb_channels : 0;
}

QString EncodedAudioFormat::codecName() const
{
    return parameters_ ? QString::fromLatin1(avcodec_get_name(parameters_->codec_id)) : QString();
}

struct AudioPacketReader::State {
    QString path;
    InputPtr input;
    int streamIndex = -1;
    PacketPtr packet { av_packet_alloc() };
};

AudioPacketReader::AudioPacketReader(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

AudioPacketReader::~AudioPacketReader() = default;

std::expected<std::unique_ptr<AudioPacketReader>, MediaError> AudioPacketReader::open(
    const QString& path, int audioTrack)
{
    quietLibraryLogs();
    auto opened = openInput(path);
    if (!opened)
        return std::unexpected(opened.error());
    auto state = std::make_unique<State>();
    state->path = path;
    state->input = std::move(*opened);
    AVFormatContext* input = state->input.get();
    int seen = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (seen++ == audioTrack)
            state->streamIndex = int(i);
    }
    if (audioTrack < 0 || state->streamIndex < 0)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("The movie %1 has no audio track %2.").arg(path).arg(audioTrack) });
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == state->streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = input->streams[state->streamIndex];
    if (stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("The audio track of %1 has no usable format.").arg(path) });
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (!copy || avcodec_parameters_copy(copy, stream->codecpar) < 0) {
        avcodec_parameters_free(&copy);
        return std::unexpected(MediaError { MediaError::Reason::unreadable, ENOMEM, QStringLiteral("Out of memory.") });
    }
    auto reader = std::unique_ptr<AudioPacketReader>(new AudioPacketReader(std::move(state)));
    reader->format_.parameters_ = std::shared_ptr<const AVCodecParameters>(
        copy, [](const AVCodecParameters* p) { avcodec_parameters_free(const_cast<AVCodecParameters**>(&p)); });
    return reader;
}

std::expected<std::optional<EncodedAudioPacket>, MediaError> AudioPacketReader::next()
{
    State& s = *state_;
    while (!cancelled_) {
        const int rc = av_read_frame(s.input.get(), s.packet.get());
        if (rc == AVERROR_EOF)
            return std::optional<EncodedAudioPacket>();
        if (rc < 0)
            return std::unexpected(MediaError { MediaError::Reason::unreadable, rc,
                QStringLiteral("Could not read the audio of %1: %2.").arg(s.path, errorText(rc)) });
        if (s.packet->stream_index != s.streamIndex || s.packet->size <= 0) {
            av_packet_unref(s.packet.get());
            continue;
        }
        const AVRational base = s.input->streams[s.streamIndex]->time_base;
        EncodedAudioPacket out;
        out.data = QByteArray(reinterpret_cast<const char*>(s.packet->data), s.packet->size);
        out.presentationTime = timeFrom(s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts, base);
        out.duration = timeFrom(s.packet->duration, base);
        av_packet_unref(s.packet.get());
        if (!out.presentationTime.isValid())
            continue; // a packet without a time cannot be placed
        return std::optional(std::move(out));
    }
    return std::optional<EncodedAudioPacket>();
}

} // namespace platform::media
