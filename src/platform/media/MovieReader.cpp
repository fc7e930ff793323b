#include "platform/media/MovieReader.h"

#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace platform::media
{

using namespace detail;

namespace
{

MediaError unreadable(const QString& path, const QString& what, int averror)
{
    return MediaError { MediaError::Reason::unreadable, averror < 0 && averror > -4096 ? -averror : 0,
        QStringLiteral("%1 %2: %3").arg(what, path, errorText(averror)) };
}

std::expected<CodecPtr, MediaError> openDecoder(const QString& path, const AVStream* stream)
{
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("No decoder for %1 in %2")
                .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id)), path) });
    CodecPtr codec(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codec.get(), stream->codecpar);
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = 0;
    const int rc = avcodec_open2(codec.get(), decoder, nullptr);
    if (rc < 0)
        return std::unexpected(unreadable(path, QStringLiteral("Could not start decoding"), rc));
    return codec;
}

int64_t toStreamTime(MediaTime time, const AVStream* stream)
{
    const MediaTime t = time.converted(stream->time_base.den);
    if (!t.isValid())
        return 0;
    return stream->time_base.num > 0 ? t.value / stream->time_base.num : t.value;
}

} // namespace

struct MovieReader::State {
    QString path;
    InputPtr input;
    MovieInfo info;
    int videoStream = -1;
    std::vector<int> audioStreams;

    struct PoolFree {
        void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
    };

    CodecPtr video;
    SwsPtr scaler;
    // Freed once the reader and every picture from it are gone.
    std::unique_ptr<AVBufferPool, PoolFree> pixelPool;
    size_t pixelPoolBytes = 0;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    UnpackColours colours; // of the pictures of the current kind
    bool handsOnDecoded = false;
    int rotation = 0;
    PacketPtr packet;
    FramePtr frame;
    std::optional<MediaTimeRange> range;
    // A decoded frame from before the range's start, kept until it is clear whether it
    // is the one shown when the range starts.
    std::optional<VideoFrame> beforeStart;
    // A decoded frame waiting to be returned after `beforeStart`.
    std::optional<VideoFrame> held;
    bool inputEnded = false; // no more packets
    bool decoderEnded = false; // the decoder gave its last frame
    bool rangeEnded = false;

    std::expected<void, MediaError> seekVideo(MediaTime start);
    // The next decoded frame of the whole track, or none at its end.
    std::expected<std::optional<VideoFrame>, MediaError> decodeNext();
    VideoFrame convert(const AVFrame* decoded);
};

std::expected<void, MediaError> MovieReader::State::seekVideo(MediaTime start)
{
    avcodec_flush_buffers(video.get());
    inputEnded = decoderEnded = rangeEnded = false;
    beforeStart.reset();
    held.reset();
    const AVStream* stream = input->streams[videoStream];
    int rc = av_seek_frame(input.get(), videoStream, toStreamTime(start, stream), AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        rc = av_seek_frame(input.get(), videoStream, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
            AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        return std::unexpected(unreadable(path, QStringLiteral("Could not seek in"), rc));
    return {};
}

MovieReader::VideoFrame MovieReader::State::convert(const AVFrame* decoded)
{
    const AVStream* stream = input->streams[videoStream];
    VideoFrame out;
    const int64_t pts
        = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    out.time = timeFrom(pts, stream->time_base);
    out.seconds = out.time.seconds();

    if (!scaler || scalerWidth != decoded->width || scalerHeight != decoded->height
        || scalerFormat != decoded->format) {
        colours = unpackColours(decoded);
        scaler.reset(handsOnDecoded ? nullptr
                                    : unpackScaler(decoded->width, decoded->height, AVPixelFormat(decoded->format),
                                          colours));
        scalerWidth = decoded->width;
        scalerHeight = decoded->height;
        scalerFormat = decoded->format;
    }
    if (handsOnDecoded && rotation == 0) {
        out.decoded = decodedPicture(decoded, colours);
        return out;
    }
    if (!scaler)
        scaler.reset(unpackScaler(decoded->width, decoded->height, AVPixelFormat(decoded->format), colours));
    // swscale writes whole SIMD blocks, past the end of a row whose width is not a
    // multiple of 16 pixels: every row and the buffer's end get room to spare.
    const qsizetype stride = ((qsizetype(decoded->width) * 4 + 64 + 63) / 64) * 64;
    // The pictures' memory comes from a pool: a picture let go of by all who held it is
    // taken again, which spares a large picture the kernel's fresh pages every frame.
    const size_t bytes = size_t(stride) * size_t(decoded->height) + 256;
    if (!pixelPool || pixelPoolBytes != bytes) {
        pixelPool.reset(av_buffer_pool_init(bytes, av_buffer_alloc));
        pixelPoolBytes = bytes;
    }
    AVBufferRef* buffer = pixelPool ? av_buffer_pool_get(pixelPool.get()) : nullptr;
    if (!scaler || !buffer) {
        av_buffer_unref(&buffer);
        return out;
    }
    uchar* pixels = buffer->data;
    QImage image(
        pixels, decoded->width, decoded->height, stride, QImage::Format_ARGB32_Premultiplied,
        [](void* data) {
            auto* ref = static_cast<AVBufferRef*>(data);
            av_buffer_unref(&ref);
        },
        buffer);
    if (image.isNull()) {
        av_buffer_unref(&buffer); // a null image owns nothing
        return out;
    }
    if (!unpackFrame(scaler.get(), decoded, pixels, stride, size_t(stride) * size_t(decoded->height)))
        return out;
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    out.image = std::move(image);
    return out;
}

std::expected<std::optional<MovieReader::VideoFrame>, MediaError> MovieReader::State::decodeNext()
{
    for (;;) {
        int rc = avcodec_receive_frame(video.get(), frame.get());
        if (rc == 0) {
            VideoFrame out = convert(frame.get());
            av_frame_unref(frame.get());
            if (!out.time.isValid() || (out.image.isNull() && out.decoded.isNull()))
                continue;
            return out;
        }
        if (rc == AVERROR_EOF) {
            decoderEnded = true;
            return std::optional<VideoFrame>();
        }
        if (rc != AVERROR(EAGAIN))
            return std::unexpected(unreadable(path, QStringLiteral("Could not decode a frame of"), rc));
        if (inputEnded) {
            // Drained already but the decoder wants more: nothing is left.
            decoderEnded = true;
            return std::optional<VideoFrame>();
        }
        // Feed packets until the decoder takes one of ours.
        for (;;) {
            rc = av_read_frame(input.get(), packet.get());
            if (rc < 0) {
                // End of file, or a file cut short (a movie whose writer died): what was
                // read is kept and the decoder is drained.
                inputEnded = true;
                avcodec_send_packet(video.get(), nullptr);
                break;
            }
            if (packet->stream_index != videoStream) {
                av_packet_unref(packet.get());
                continue;
            }
            rc = avcodec_send_packet(video.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                return std::unexpected(unreadable(path, QStringLiteral("Could not decode"), rc));
            break;
        }
    }
}

std::expected<std::unique_ptr<MovieReader>, MediaError> MovieReader::open(const QString& path)
{
    return opened(path, true);
}

std::expected<std::unique_ptr<MovieReader>, MediaError> MovieReader::openSound(const QString& path)
{
    return opened(path, false);
}

std::expected<std::unique_ptr<MovieReader>, MediaError> MovieReader::opened(const QString& path, bool picture)
{
    int64_t leftUnread = 0;
    auto input = openInput(path, &leftUnread);
    if (!input)
        return std::unexpected(input.error());
    auto state = std::make_unique<State>();
    state->path = path;
    state->input = std::move(*input);
    state->info = describeInput(state->input.get());
    state->info.damagedTailBytes = leftUnread;
    for (const MovieInfo::Track& track : state->info.tracks) {
        if (track.kind == MovieInfo::Track::Kind::video && state->videoStream < 0 && picture) {
            state->videoStream = track.streamIndex;
            state->rotation = track.rotationDegrees;
        } else if (track.kind == MovieInfo::Track::Kind::audio) {
            state->audioStreams.push_back(track.streamIndex);
        }
    }
    if (state->videoStream >= 0) {
        auto decoder = openDecoder(path, state->input->streams[state->videoStream]);
        if (!decoder)
            return std::unexpected(decoder.error());
        state->video = std::move(*decoder);
    }
    // Only the video stream is read through this context; audio has its own.
    for (unsigned i = 0; i < state->input->nb_streams; ++i)
        state->input->streams[i]->discard = int(i) == state->videoStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    state->packet.reset(av_packet_alloc());
    state->frame.reset(av_frame_alloc());
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(state)));
}

MovieReader::MovieReader(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

MovieReader::~MovieReader() = default;

const MovieInfo& MovieReader::info() const
{
    return state_->info;
}

bool MovieReader::hasVideo() const
{
    return state_->videoStream >= 0;
}

int MovieReader::audioTrackCount() const
{
    return int(state_->audioStreams.size());
}

void MovieReader::setHandsOnDecoded(bool on)
{
    state_->handsOnDecoded = on;
    state_->scaler.reset(); // made again, or not, for the next frame
}

std::expected<void, MediaError> MovieReader::setVideoRange(MediaTimeRange range)
{
    State& s = *state_;
    if (s.videoStream < 0)
        return std::unexpected(MediaError {
            MediaError::Reason::unreadable, 0, QStringLiteral("The movie %1 has no video track.").arg(s.path) });
    if (!range.start.isValid() || !range.duration.isValid())
        return std::unexpected(
            MediaError { MediaError::Reason::unreadable, 0, QStringLiteral("The time range is not valid.") });
    s.range = range;
    auto sought = s.seekVideo(range.start);
    if (range.duration <= MediaTime::zero())
        s.rangeEnded = true;
    return sought;
}

std::expected<std::optional<MovieReader::VideoFrame>, MediaError> MovieReader::nextVideoFrame()
{
    State& s = *state_;
    if (s.videoStream < 0)
        return std::unexpected(MediaError {
            MediaError::Reason::unreadable, 0, QStringLiteral("The movie %1 has no video track.").arg(s.path) });
    if (s.held) {
        std::optional<VideoFrame> out = std::move(s.held);
        s.held.reset();
        return out;
    }
    while (!s.rangeEnded && !s.decoderEnded) {
        auto next = s.decodeNext();
        if (!next)
            return next;
        if (!*next) {
            // The last frame before the start is still the one shown at the start.
            std::optional<VideoFrame> out = std::move(s.beforeStart);
            s.beforeStart.reset();
            return out;
        }
        VideoFrame frame = std::move(**next);
        if (!s.range)
            return frame;
        if (frame.time >= s.range->end()) {
            s.rangeEnded = true;
            std::optional<VideoFrame> out = std::move(s.beforeStart);
            s.beforeStart.reset();
            return out;
        }
        if (frame.time < s.range->start) {
            s.beforeStart = std::move(frame);
            continue;
        }
        if (s.beforeStart && frame.time > s.range->start) {
            std::optional<VideoFrame> out = std::move(s.beforeStart);
            s.beforeStart.reset();
            s.held = std::move(frame);
            return out;
        }
        s.beforeStart.reset();
        return frame;
    }
    return std::optional<VideoFrame>();
}

std::expected<void, MediaError> MovieReader::decodeAudio(
    int audioTrack, AudioFormat format, std::optional<MediaTimeRange> range, const AudioSink& sink)
{
    const State& s = *state_;
    if (audioTrack < 0 || size_t(audioTrack) >= s.audioStreams.size())
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("The movie %1 has no audio track %2.").arg(s.path).arg(audioTrack) });
    // A context of its own, so that reading audio never moves the video position.
    auto opened = openInput(s.path);
    if (!opened)
        return std::unexpected(opened.error());
    AVFormatContext* input = opened->get();
    const int streamIndex = s.audioStreams[size_t(audioTrack)];
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* stream = input->streams[streamIndex];
    auto decoder = openDecoder(s.path, stream);
    if (!decoder)
        return std::unexpected(decoder.error());
    AVCodecContext* codec = decoder->get();

    // A rate or channel count left at 0 is taken from the first decoded frame, not from
    // the track's description: a damaged track can decode to another shape than it
    // declares. Later frames of another shape are converted to the first one's.
    int outRate = format.sampleRate > 0 ? format.sampleRate : 0;
    int outChannels = format.channels > 0 ? format.channels : 0;
    bool noUsableFormat = false;

    if (range && range->start > MediaTime::zero()) {
        // Land a little early so the decoder has warmed up by the range's start.
        const MediaTime early = range->start - MediaTime(1, 10);
        av_seek_frame(input, streamIndex, toStreamTime(early, stream), AVSEEK_FLAG_BACKWARD);
    }

    SwrPtr resampler;
    AVChannelLayout outLayout = {};
    int resamplerRate = 0;
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout = {};

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::vector<float> buffer;
    MediaTime origin; // the time of the first output sample frame
    int64_t produced = 0; // output sample frames so far
    const MediaTime rangeStart = range ? range->start : MediaTime::invalid();
    const MediaTime rangeEnd = range ? range->end() : MediaTime::invalid();
    // Set once the range is done or the sink said stop: nothing more is delivered.
    bool stop = false;
    bool inputEnded = false;
    bool converterRefused = false;

    // Hands converted samples to the sink, trimmed to the range.
    auto deliver = [&](const float* data, int frames) -> bool {
        MediaTime at = origin + MediaTime(produced, outRate);
        produced += frames;
        {
            // Samples before the movie's start (an encoder's priming) are never delivered.
            const MediaTime from = range ? std::max(rangeStart, MediaTime::zero()) : MediaTime::zero();
            const int64_t skip = std::clamp<int64_t>((from - at).converted(outRate).value, 0, frames);
            data += skip * outChannels;
            frames -= int(skip);
            // The first sample kept lies within half a sample of `from`: call it `from`,
            // so a range read starts exactly where it was asked to.
            if (skip > 0)
                at = from;
        }
        if (range) {
            const int64_t left = (rangeEnd - at).converted(outRate).value;
            if (left <= 0) {
                stop = true;
                return false;
            }
            if (frames > left) {
                frames = int(left);
                stop = true;
            }
        }
        if (frames > 0 && !sink(data, frames, at, AudioFormat { outRate, outChannels }))
            stop = true;
        return !stop;
    };

    // A packet that was lost or could not be decoded leaves a hole in the frames'
    // times. Silence of the hole's length keeps every later sample at its own time
    // (counting samples alone would pull all of them earlier). Only holes of up to a
    // minute inside the movie's length are filled, so a damaged timestamp cannot ask
    // for hours of it. Nor can a damaged time scale, whose every frame seems to follow
    // a hole: the silence in all stays within the sound decoded so far and a second,
    // and a hole beyond that shows the track's times cannot be trusted. From there the
    // sound follows on as decoded, and what its times put before the start (a priming
    // frame stamped a minute early) is moved up to the start.
    const double knownLength
        = std::isfinite(s.info.durationSeconds) ? std::clamp(s.info.durationSeconds, 0.0, 86400.0) : 0.0;
    const MediaTime movieEnd = MediaTime::fromSeconds(knownLength + 1.0, 1000);
    int64_t decodedFrames = 0; // output sample frames made of decoded sound
    int64_t filledFrames = 0; // output sample frames of silence for holes
    bool timesDamaged = false;
    auto fillGap = [&](MediaTime frameTime, int64_t frameLength) -> bool {
        if (timesDamaged || !frameTime.isValid() || !resampler || frameTime > movieEnd)
            return true;
        const int64_t delay = swr_get_delay(resampler.get(), outRate);
        const int64_t due = (frameTime - origin).converted(outRate).value - delay;
        int64_t gap = due - produced;
        if (gap <= outRate / 200 || gap > int64_t(outRate) * 60) // jitter of a few milliseconds is no hole
            return true;
        if (gap > decodedFrames + frameLength + outRate - filledFrames) {
            timesDamaged = true;
            const MediaTime from = range ? std::max(rangeStart, MediaTime::zero()) : MediaTime::zero();
            const MediaTime position = origin + MediaTime(produced + delay, outRate);
            if (position < from && frameTime >= from)
                origin += from - position;
            return true;
        }
        filledFrames += gap;
        static const std::vector<float> silence(size_t(4096) * kMostChannels, 0.0f);
        while (gap > 0) {
            const int frames = int(std::min<int64_t>(gap, 4096));
            gap -= frames;
            if (!deliver(silence.data(), frames))
                return false;
        }
        return true;
    };

    auto convertFrame = [&](const AVFrame* decoded) -> bool {
        if (outLayout.nb_channels == 0) {
            if (outRate == 0)
                outRate = decoded->sample_rate;
            if (outChannels == 0)
                outChannels = decoded->ch_layout.nb_channels;
            if (outRate < kLeastSampleRate || outRate > kMostSampleRate || outChannels <= 0
                || outChannels > kMostChannels) {
                noUsableFormat = true;
                return false;
            }
            av_channel_layout_default(&outLayout, outChannels);
        }
        if (decoded->sample_rate < kLeastSampleRate || decoded->sample_rate > kMostSampleRate) {
            noUsableFormat = true;
            return false;
        }
        if (!resampler || resamplerRate != decoded->sample_rate || resamplerFormat != decoded->format
            || av_channel_layout_compare(&resamplerLayout, &decoded->ch_layout) != 0) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, outRate,
                    const_cast<AVChannelLayout*>(&decoded->ch_layout), AVSampleFormat(decoded->format),
                    decoded->sample_rate, 0, nullptr)
                    < 0
                || (copyMonoToBothSides(raw, decoded->ch_layout.nb_channels, outChannels), swr_init(raw) < 0)) {
                swr_free(&raw);
                converterRefused = true;
                return false;
            }
            resampler.reset(raw);
            resamplerRate = decoded->sample_rate;
            resamplerFormat = decoded->format;
            av_channel_layout_uninit(&resamplerLayout);
            av_channel_layout_copy(&resamplerLayout, &decoded->ch_layout);
        }
        const int64_t pts
            = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        if (!origin.isValid()) {
            origin = timeFrom(pts != AV_NOPTS_VALUE ? pts : 0, stream->time_base);
            if (!origin.isValid())
                origin = MediaTime::zero();
        } else if (pts != AV_NOPTS_VALUE
            && !fillGap(
                timeFrom(pts, stream->time_base), av_rescale(decoded->nb_samples, outRate, decoded->sample_rate))) {
            return false;
        }
        const int capacity = swr_get_out_samples(resampler.get(), decoded ? decoded->nb_samples : 0);
        buffer.resize(size_t(std::max(capacity, 1)) * outChannels);
        uint8_t* out[1] = { reinterpret_cast<uint8_t*>(buffer.data()) };
        const int made = swr_convert(
            resampler.get(), out, capacity, const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        if (made > 0)
            decodedFrames += made;
        return made <= 0 || deliver(buffer.data(), made);
    };

    while (!stop) {
        int rc = avcodec_receive_frame(codec, frame.get());
        if (rc == 0) {
            if (!convertFrame(frame.get()))
                break;
            av_frame_unref(frame.get());
            continue;
        }
        if (rc == AVERROR_EOF)
            break;
        if (rc != AVERROR(EAGAIN)) {
            av_channel_layout_uninit(&outLayout);
            av_channel_layout_uninit(&resamplerLayout);
            return std::unexpected(unreadable(s.path, QStringLiteral("Could not decode the audio of"), rc));
        }
        if (inputEnded)
            break;
        rc = av_read_frame(input, packet.get());
        if (rc < 0) {
            inputEnded = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
    }
    // What the resampler still holds.
    if (!stop && resampler) {
        const int capacity = swr_get_out_samples(resampler.get(), 0);
        if (capacity > 0) {
            buffer.resize(size_t(capacity) * outChannels);
            uint8_t* out[1] = { reinterpret_cast<uint8_t*>(buffer.data()) };
            const int made = swr_convert(resampler.get(), out, capacity, nullptr, 0);
            if (made > 0)
                deliver(buffer.data(), made);
        }
    }
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&resamplerLayout);
    if (noUsableFormat)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("The audio track of %1 has no usable format.").arg(s.path) });
    if (converterRefused)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("Could not convert the audio of %1 to %2 Hz with %3 channels.")
                .arg(s.path)
                .arg(outRate)
                .arg(outChannels) });
    return {};
}

std::expected<MovieReader::AudioTrackSamples, MediaError> MovieReader::readAudio(
    int audioTrack, AudioFormat format, std::optional<MediaTimeRange> range)
{
    AudioTrackSamples out;
    const State& s = *state_;
    if (audioTrack >= 0 && size_t(audioTrack) < s.audioStreams.size()) {
        const AVCodecParameters* par = s.input->streams[s.audioStreams[size_t(audioTrack)]]->codecpar;
        out.sampleRate = format.sampleRate > 0 ? format.sampleRate : par->sample_rate;
        out.channels = format.channels > 0 ? format.channels : par->ch_layout.nb_channels;
    }
    auto done = decodeAudio(
        audioTrack, format, range, [&](const float* data, int frames, MediaTime time, const AudioFormat& delivered) {
            if (!out.start.isValid()) {
                out.start = time;
                out.sampleRate = delivered.sampleRate;
                out.channels = delivered.channels;
            }
            out.samples.insert(out.samples.end(), data, data + int64_t(frames) * delivered.channels);
            return true;
        });
    if (!done)
        return std::unexpected(done.error());
    if (!out.start.isValid())
        out.start = range ? range->start : MediaTime::zero();
    return out;
}

std::expected<std::vector<MovieReader::AudioTrackSamples>, MediaError> MovieReader::readAllAudio(
    AudioFormat format, std::optional<MediaTimeRange> range)
{
    std::vector<AudioTrackSamples> tracks;
    for (int i = 0; i < audioTrackCount(); ++i) {
        auto track = readAudio(i, format, range);
        if (!track)
            return std::unexpected(track.error());
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

MovieReader::AudioTrackSamples MovieReader::mix(const std::vector<AudioTrackSamples>& tracks)
{
    AudioTrackSamples out;
    if (tracks.empty())
        return out;
    out.sampleRate = tracks.front().sampleRate;
    out.channels = tracks.front().channels;
    if (out.sampleRate <= 0 || out.channels <= 0)
        return out;
    std::vector<const AudioTrackSamples*> used;
    for (const AudioTrackSamples& t : tracks) {
        if (t.sampleRate == out.sampleRate && t.channels == out.channels && t.start.isValid())
            used.push_back(&t);
    }
    if (used.empty())
        return out;
    out.start
        = (*std::min_element(used.begin(), used.end(), [](const AudioTrackSamples* a, const AudioTrackSamples* b) {
              return a->start < b->start;
          }))->start;
    int64_t totalFrames = 0;
    std::vector<int64_t> offsets;
    for (const AudioTrackSamples* t : used) {
        const int64_t offset = (t->start - out.start).converted(out.sampleRate).value;
        offsets.push_back(offset);
        totalFrames = std::max(totalFrames, offset + t->frameCount());
    }
    out.samples.assign(size_t(totalFrames) * out.channels, 0.0f);
    for (size_t i = 0; i < used.size(); ++i) {
        float* into = out.samples.data() + offsets[i] * out.channels;
        const std::vector<float>& from = used[i]->samples;
        for (size_t k = 0; k < from.size(); ++k)
            into[k] += from[k];
    }
    for (float& v : out.samples)
        v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

} // namespace platform::media
