#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The one format voiceover files are written in: linear PCM, signed 16-bit
// little-endian, interleaved, 48,000 frames a second, 1 or 2 channels, in a Core
// Audio Format ("caf") file whose data chunk keeps its "until the end of the file"
// size while recording, so a file cut short by a crash still reads up to its last
// whole frame.
namespace VoiceoverFormat
{

// Settings of a voiceover file.
struct Settings {
    uint32_t formatID = 0x6c70636d; // 'lpcm'
    double sampleRate = 48000.0;
    int channels = 2;
    int bitDepth = 16;
    bool isBigEndian = false;
    bool isFloat = false;
    bool isNonInterleaved = false;

    bool operator==(const Settings&) const = default;
};

// The base the file settings are made from.
inline const Settings decodeSettings {};

// The settings of a file with `channels` channels; 0 counts as 1.
Settings fileSettings(int channels);

// The input channels a converter keeps when it drops channels: 0, 1, ... `to` - 1.
// Nothing when `to` is 0 or not smaller than `from`.
std::optional<std::vector<int>> channelMap(uint32_t from, uint32_t to);

// What the header of a readable voiceover file says.
struct FileInfo {
    double sampleRate = 0;
    int channels = 0;
    qint64 dataOffset = 0; // of the first sample frame
    qint64 frames = 0; // whole frames present in the file
};

// Reads the header chunks of a voiceover file; nothing for a file that is missing,
// is not such a file, or whose chunks do not fit in it.
std::optional<FileInfo> inspect(const QString& path);

// The file's duration in seconds; nothing for a missing or unreadable file or one
// without frames.
std::optional<double> measure(const QString& path);

// The interleaved samples of a voiceover file, at most `maxFrames` of them from
// the start; nothing when the file cannot be read.
struct Samples {
    FileInfo info;
    std::vector<int16_t> interleaved;
};
std::optional<Samples> read(const QString& path, qint64 maxFrames);

} // namespace VoiceoverFormat

// A run of audio in the file's format: interleaved signed 16-bit samples.
struct PCMBuffer {
    std::vector<int16_t> samples;
    int channels = 0;
    int sampleRate = 0;

    qint64 frameCount() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
};
