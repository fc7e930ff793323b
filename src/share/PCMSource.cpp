#include "share/PCMSource.h"

#include "platform/media/MovieReader.h"

#include <algorithm>
#include <cmath>

using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MovieInfo;
using platform::media::MovieReader;

namespace
{

constexpr int kRate = 48000;

} // namespace

ShareAudioError::ShareAudioError(QString sentence)
    : sentence_(std::move(sentence))
    , what_(sentence_.toStdString())
{
}

ShareAudioError ShareAudioError::tracksUnreadable(const QString& label, const QString& description)
{
    return ShareAudioError(label + QStringLiteral(" could not be read (") + description + QStringLiteral("). ")
        + QStringLiteral("Check the file is still in the kivo's folder, then share again."));
}

ShareAudioError ShareAudioError::notOpened(const QString& label, const QString& description)
{
    return ShareAudioError(label + QStringLiteral(" could not be opened (") + description + QStringLiteral("). ")
        + QStringLiteral("Share again; if it keeps happening, the file may be damaged."));
}

ShareAudioError ShareAudioError::cannotDecode(const QString& label)
{
    return ShareAudioError(label + QStringLiteral(" has sound Kivo cannot decode. ")
        + QStringLiteral("Record it again, or share it as the original kivo."));
}

ShareAudioError ShareAudioError::notStarted(const QString& label, const QString& description)
{
    return ShareAudioError(label + QStringLiteral(" could not be read: ")
        + (description.isEmpty() ? QStringLiteral("unknown error") : description)
        + QStringLiteral(". Share again in a moment."));
}

ShareAudioError ShareAudioError::stoppedPartWay(const QString& label, const QString& description)
{
    return ShareAudioError(label + QStringLiteral(" stopped reading part way ") + QStringLiteral("(")
        + (description.isEmpty() ? QStringLiteral("unknown error") : description) + QStringLiteral("). ")
        + QStringLiteral("Nothing was saved. Share again; if it keeps happening, the file may be damaged."));
}

std::vector<float> ArrayPCMSource::read(int64_t from, int64_t count)
{
    if (count < 1)
        return {};
    std::vector<float> out(size_t(2 * count), 0.0f);
    const int64_t held = int64_t(samples.size() / 2);
    if (from < 0 || from >= held)
        return out;
    const int64_t n = std::min(count, held - from);
    std::copy_n(samples.begin() + ptrdiff_t(2 * from), size_t(2 * n), out.begin());
    return out;
}

std::unique_ptr<AssetPCMSource> AssetPCMSource::open(const QString& url, const QString& label)
{
    auto reader = MovieReader::openSound(url);
    if (!reader)
        throw ShareAudioError::tracksUnreadable(label, reader.error().message);
    if ((*reader)->audioTrackCount() == 0)
        return nullptr;
    std::unique_ptr<AssetPCMSource> source(new AssetPCMSource());
    source->name = label;
    source->path = url;
    const MovieInfo& info = (*reader)->info();
    double end = info.durationSeconds;
    for (const MovieInfo::Track& track : info.tracks) {
        if (track.kind == MovieInfo::Track::Kind::audio)
            end = std::max(end, track.durationSeconds);
    }
    source->endFrame = std::isfinite(end) && end > 0 ? int64_t(std::ceil(std::min(end, 1e7) * kRate)) : 0;
    source->reader = std::move(*reader);
    // Starts the reader at frame 0, so that a file that cannot be decoded fails here.
    source->decodeBlock();
    return source;
}

AssetPCMSource::~AssetPCMSource() = default;

void AssetPCMSource::cancelReading()
{
    reader.reset();
}

void AssetPCMSource::reopen(int64_t frame)
{
    reader.reset();
    auto opened = MovieReader::openSound(path);
    if (!opened)
        throw ShareAudioError::notOpened(name, opened.error().message);
    reader = std::move(*opened);
    ++reopens;
    buffer.clear();
    bufferStart = std::max<int64_t>(0, frame);
    fileFrame = bufferStart;
    readerFrame = bufferStart;
    exhausted = false;
    readerStarted = false;
}

bool AssetPCMSource::decodeBlock()
{
    if (!reader)
        reopen(fileFrame);
    const MediaTimeRange range { MediaTime(readerFrame, kRate), MediaTime(kBlockFrames, kRate) };
    auto tracks = reader->readAllAudio(MovieReader::AudioFormat::standard(), range);
    if (!tracks) {
        const QString& message = tracks.error().message;
        if (readerStarted)
            throw ShareAudioError::stoppedPartWay(name, message);
        if (message.startsWith(QLatin1String("No decoder")) || message.startsWith(QLatin1String("Could not start"))
            || message.contains(QLatin1String("no usable format"))
            || message.startsWith(QLatin1String("Could not convert")))
            throw ShareAudioError::cannotDecode(name);
        if (message.startsWith(QLatin1String("Could not open")))
            throw ShareAudioError::notOpened(name, message);
        throw ShareAudioError::notStarted(name, message);
    }
    readerStarted = true;
    readerFrame += kBlockFrames;
    const MovieReader::AudioTrackSamples mixed = MovieReader::mix(*tracks);
    if (mixed.channels == 2 && mixed.frameCount() > 0 && mixed.start.isValid()) {
        const int64_t first = std::llround(mixed.start.seconds() * kRate);
        appendBlock(mixed.samples.data(), mixed.frameCount(), first);
        return true;
    }
    // Nothing in this block: a gap inside the file, or its end.
    return readerFrame < endFrame;
}

void AssetPCMSource::appendBlock(const float* samples, int64_t frames, int64_t firstFrame)
{
    if (frames < 1)
        return;
    const int64_t bufferedEnd = bufferStart + int64_t(buffer.size() / 2);
    if (firstFrame > bufferedEnd) {
        // Silence for a gap, but never more than the far-seek distance: a time stamp that
        // jumps absurdly far is not allowed to fill memory.
        const int64_t gap = std::min(firstFrame - bufferedEnd, kSeekAheadFrames + kBlockFrames);
        buffer.insert(buffer.end(), size_t(2 * gap), 0.0f);
    } else if (firstFrame < bufferedEnd) {
        const int64_t drop = std::min(bufferedEnd - firstFrame, frames);
        samples += 2 * drop;
        frames -= drop;
    }
    const size_t at = buffer.size();
    buffer.insert(buffer.end(), samples, samples + 2 * frames);
    for (size_t i = at; i < buffer.size(); ++i) {
        if (!std::isfinite(buffer[i]))
            buffer[i] = 0.0f;
    }
    fileFrame = bufferStart + int64_t(buffer.size() / 2);
}

std::vector<float> AssetPCMSource::read(int64_t from, int64_t count)
{
    if (count < 1)
        return {};
    const int64_t bufferedEnd = bufferStart + int64_t(buffer.size() / 2);
    if (from < bufferStart || from > bufferedEnd + kSeekAheadFrames)
        reopen(from);
    if (from > bufferStart) {
        const int64_t drop = std::min(from - bufferStart, int64_t(buffer.size() / 2));
        buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(2 * drop));
        bufferStart = from;
        // Dropped past the decoded data: the next block must start no earlier than this.
        fileFrame = std::max(fileFrame, bufferStart);
        if (buffer.empty())
            readerFrame = std::max(readerFrame, bufferStart);
    }
    while (!exhausted && bufferStart + int64_t(buffer.size() / 2) < from + count) {
        if (!decodeBlock())
            exhausted = true;
    }
    std::vector<float> out(size_t(2 * count), 0.0f);
    const size_t n = std::min(out.size(), buffer.size());
    std::copy_n(buffer.begin(), n, out.begin());
    return out;
}
