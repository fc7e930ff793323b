#include "platform/media/MovieProbe.h"

#include <QFile>

#include "platform/media/FFmpegSupport.h"
#include "platform/media/WholeFragments.h"

#include <algorithm>

namespace platform::media
{

using namespace detail;

int MovieInfo::videoTrackCount() const
{
    return int(
        std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.kind == Track::Kind::video; }));
}

int MovieInfo::audioTrackCount() const
{
    return int(
        std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.kind == Track::Kind::audio; }));
}

namespace detail
{

std::expected<InputPtr, MediaError> openInput(const QString& path, int64_t* leftUnread)
{
    quietLibraryLogs();
    AVFormatContext* raw = nullptr;
    // The path is a local file and nothing else: the "file:" prefix keeps a name
    // like "concat:..." from naming a protocol, and only movie and sound containers
    // are read, so that a playlist posing as a movie cannot make FFmpeg open other
    // files or addresses. A movie whose end was cut short is read to its last whole
    // fragment.
    const MovieInput movie = movieInput(path);
    if (leftUnread)
        *leftUnread = movie.leftUnread;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", movie.protocols.constData(), 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,wav,caf", 0);
    int rc = avformat_open_input(&raw, movie.url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        const int code = rc < 0 && rc > -4096 ? -rc : 0;
        return std::unexpected(MediaError { MediaError::Reason::unreadable, code,
            QStringLiteral("Could not open the movie %1: %2").arg(path, errorText(rc)) });
    }
    InputPtr input(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0)
        return std::unexpected(MediaError { MediaError::Reason::unreadable, 0,
            QStringLiteral("Could not read the movie %1: %2").arg(path, errorText(rc)) });
    return input;
}

MovieInfo describeInput(const AVFormatContext* input)
{
    MovieInfo info;
    double longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        MovieInfo::Track track;
        track.streamIndex = int(i);
        track.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        if (stream->duration != AV_NOPTS_VALUE)
            track.durationSeconds = double(stream->duration) * av_q2d(stream->time_base);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            track.kind = MovieInfo::Track::Kind::video;
            track.size = QSize(par->width, par->height);
            track.rotationDegrees = rotationDegrees(stream);
            if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                track.frameRate = av_q2d(stream->avg_frame_rate);
            else if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
                track.frameRate = av_q2d(stream->r_frame_rate);
            if (info.naturalSize.isEmpty()) {
                info.naturalSize = track.rotationDegrees % 180 == 0 ? track.size : track.size.transposed();
                info.frameRate = track.frameRate;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.kind = MovieInfo::Track::Kind::audio;
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        longest = std::max(longest, track.durationSeconds);
        info.tracks.push_back(track);
    }
    info.durationSeconds
        = input->duration != AV_NOPTS_VALUE && input->duration > 0 ? double(input->duration) / AV_TIME_BASE : longest;
    return info;
}

} // namespace detail

std::expected<MovieInfo, MediaError> probeMovie(const QString& path)
{
    int64_t leftUnread = 0;
    auto input = openInput(path, &leftUnread);
    if (!input)
        return std::unexpected(input.error());
    MovieInfo info = describeInput(input->get());
    info.damagedTailBytes = leftUnread;
    return info;
}

} // namespace platform::media
