#include "voiceover/VoiceoverFormat.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace VoiceoverFormat
{

namespace
{

constexpr qint64 kChunkHeaderBytes = 12;
constexpr qint64 kDescBytes = 32;
// Rates a sound file can sanely have; a damaged one (a subnormal, say) would make
// every length and frame count derived from it meaningless.
constexpr double kLowestRate = 1000;
constexpr double kHighestRate = 768000;

uint32_t be32(const char* p)
{
    return qFromBigEndian<uint32_t>(p);
}

bool readExactly(QFile& file, qint64 at, char* into, qint64 bytes)
{
    return file.seek(at) && file.read(into, bytes) == bytes;
}

} // namespace

Settings fileSettings(int channels)
{
    Settings settings = decodeSettings;
    settings.channels = channels == 0 ? 1 : channels;
    return settings;
}

std::optional<std::vector<int>> channelMap(uint32_t from, uint32_t to)
{
    if (to == 0 || to >= from)
        return std::nullopt;
    std::vector<int> map;
    for (uint32_t i = 0; i < to; ++i)
        map.push_back(int(i));
    return map;
}

std::optional<FileInfo> inspect(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    char head[8];
    if (!readExactly(file, 0, head, 8) || std::memcmp(head, "caff", 4) != 0 || qFromBigEndian<uint16_t>(head + 4) != 1)
        return std::nullopt;

    std::optional<FileInfo> described;
    qint64 pos = 8;
    while (fileSize - pos >= kChunkHeaderBytes) {
        char chunk[kChunkHeaderBytes];
        if (!readExactly(file, pos, chunk, kChunkHeaderBytes))
            return std::nullopt;
        const qint64 size = qFromBigEndian<qint64>(chunk + 4);
        pos += kChunkHeaderBytes;
        const qint64 left = fileSize - pos;
        if (std::memcmp(chunk, "desc", 4) == 0) {
            if (size != kDescBytes || left < kDescBytes)
                return std::nullopt;
            char desc[kDescBytes];
            if (!readExactly(file, pos, desc, kDescBytes))
                return std::nullopt;
            const double rate = qFromBigEndian<double>(desc);
            const uint32_t formatID = be32(desc + 8);
            const uint32_t flags = be32(desc + 12);
            const uint32_t bytesPerPacket = be32(desc + 16);
            const uint32_t framesPerPacket = be32(desc + 20);
            const uint32_t channels = be32(desc + 24);
            const uint32_t bits = be32(desc + 28);
            constexpr uint32_t kFloat = 1, kLittleEndian = 2;
            if (!std::isfinite(rate) || rate < kLowestRate || rate > kHighestRate || formatID != decodeSettings.formatID
                || (flags & kFloat) || !(flags & kLittleEndian) || bits != 16 || channels < 1 || channels > 2
                || framesPerPacket != 1 || bytesPerPacket != channels * 2)
                return std::nullopt;
            described = FileInfo { rate, int(channels), 0, 0 };
            pos += kDescBytes;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!described)
                return std::nullopt;
            // -1 is the size of a data chunk still being written: it runs to the end
            // of the file. A size past the end means the file was cut short after it
            // was closed; what is there is read.
            if (size != -1 && size < 4)
                return std::nullopt;
            const qint64 bytes = size == -1 ? left : std::min(size, left);
            const qint64 frameBytes = qint64(described->channels) * 2;
            described->dataOffset = pos + 4; // past the edit count
            described->frames = bytes >= 4 ? (bytes - 4) / frameBytes : 0;
            return described;
        } else {
            if (size < 0 || size > left)
                return std::nullopt;
            pos += size;
        }
    }
    return std::nullopt;
}

std::optional<double> measure(const QString& path)
{
    const auto info = inspect(path);
    if (!info || info->frames <= 0)
        return std::nullopt;
    return double(info->frames) / info->sampleRate;
}

std::optional<Samples> read(const QString& path, qint64 maxFrames)
{
    auto info = inspect(path);
    if (!info || maxFrames < 0)
        return std::nullopt;
    const qint64 frames = std::min(info->frames, maxFrames);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(info->dataOffset))
        return std::nullopt;
    Samples samples;
    samples.info = *info;
    samples.interleaved.resize(size_t(frames) * size_t(info->channels));
    const qint64 bytes = qint64(samples.interleaved.size()) * 2;
    if (file.read(reinterpret_cast<char*>(samples.interleaved.data()), bytes) != bytes)
        return std::nullopt;
    for (int16_t& sample : samples.interleaved)
        sample = qFromLittleEndian(sample);
    return samples;
}

} // namespace VoiceoverFormat
