#pragma once

// Helpers shared by the media tests: pictures that carry their frame number, tones,
// and ffprobe's view of a file.

#include "platform/media/MediaTime.h"
#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <vector>

namespace media_test
{

// What ffmpeg says, at its error level, while it decodes every stream of `path` whole.
inline QString decodeErrors(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The pictures keep the times they were taken at; without its own time base ffmpeg's
    // null output moves them onto a rate it guesses from the first few, and two pictures
    // a frame apart then meet in one slot of a rate guessed too low.
    ffmpeg.start("ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-enc_time_base:v", "-1", "-f", "null", "-" });
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    const QString said = QString::fromUtf8(ffmpeg.readAll()).trimmed();
    return ffmpeg.exitCode() == 0 ? said : said + QStringLiteral(" (status %1)").arg(ffmpeg.exitCode());
}

// A frame whose colour tells its number: red steps by 25 with the units, green with
// the tens (up to 99). Steps of 25 survive H.264 compression and colour conversion.
inline QImage numberedFrame(int number, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor((number % 10) * 25, (number / 10 % 10) * 25, 128));
    return image;
}

// The number a numberedFrame carries, read at the picture's centre.
inline int frameNumber(const QImage& image)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return int(std::lround(c.red() / 25.0)) + 10 * int(std::lround(c.green() / 25.0));
}

// `frames` mono samples of a sine at `hz` and `amplitude`, starting at sample `first`.
inline std::vector<float> tone(int64_t first, int frames, int channels, double hz, double amplitude, int rate = 48000)
{
    std::vector<float> out(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2 * M_PI * hz * double(first + i) / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] = v;
    }
    return out;
}

// Root mean square of channel 0 over [fromSeconds, toSeconds) of interleaved samples
// that start at `startSeconds`.
inline double rms(const std::vector<float>& samples, int channels, int rate, double startSeconds, double fromSeconds,
    double toSeconds)
{
    const int64_t total = int64_t(samples.size()) / channels;
    const int64_t a = std::clamp<int64_t>(int64_t((fromSeconds - startSeconds) * rate), 0, total);
    const int64_t b = std::clamp<int64_t>(int64_t((toSeconds - startSeconds) * rate), 0, total);
    double sum = 0;
    for (int64_t i = a; i < b; ++i)
        sum += double(samples[size_t(i * channels)]) * samples[size_t(i * channels)];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// Every picture of a movie with its time, read back through Kivo's own reader.
inline std::vector<platform::media::MovieReader::VideoFrame> readAllFrames(const QString& path)
{
    std::vector<platform::media::MovieReader::VideoFrame> frames;
    auto reader = platform::media::MovieReader::open(path);
    EXPECT_TRUE(reader.has_value()) << path.toStdString() << ": "
                                    << (reader ? "" : reader.error().message.toStdString());
    if (!reader)
        return frames;
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        EXPECT_TRUE(frame.has_value());
        if (!frame || !*frame)
            break;
        frames.push_back(std::move(**frame));
    }
    return frames;
}

// The mean difference of two pictures of one size, in levels of 255 over red, green and blue.
inline double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// ffprobe's JSON for `path` with the given extra arguments.
inline QJsonObject ffprobe(const QString& path, const QStringList& arguments)
{
    QByteArray out;
    const int rc = kivo::test::runProgram(QStringLiteral("ffprobe"),
        QStringList { "-v", "error", "-of", "json" } + arguments + QStringList { path }, &out);
    EXPECT_EQ(rc, 0) << "ffprobe failed on " << path.toStdString();
    return QJsonDocument::fromJson(out).object();
}

} // namespace media_test
