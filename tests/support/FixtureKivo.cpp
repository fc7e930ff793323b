#include "support/FixtureKivo.h"

#include "capture/KeystrokeTrack.h"
#include "platform/media/MovieWriter.h"

#include <QDir>
#include <QPainter>

#include <cmath>

namespace kivo::test
{

namespace
{

constexpr int kRate = 48000;
constexpr int kNumberBits = 16;

bool speaking(double t)
{
    for (const auto& span : FixtureKivo::kSpeech)
        if (t >= span[0] && t < span[1])
            return true;
    return false;
}

// Where the pointer is at `t`, in points: a loop over the window, still while resting.
QPointF pointer(double t, QSize size)
{
    const double moving = t < FixtureKivo::kRestFrom ? t
        : t < FixtureKivo::kRestTo                   ? FixtureKivo::kRestFrom
                                                     : t - (FixtureKivo::kRestTo - FixtureKivo::kRestFrom);
    return QPointF(size.width() * (0.5 + 0.3 * std::cos(moving)), size.height() * (0.5 + 0.3 * std::sin(moving)));
}

} // namespace

QImage FixtureKivo::frame(int index) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x20, 0x28, 0x30));
    QPainter painter(&image);
    const QRect window(size.width() / 10, size.height() / 8, size.width() * 8 / 10, size.height() * 3 / 4);
    painter.fillRect(window, QColor(0xE8, 0xE8, 0xE8));
    const double t = double(index) / framesPerSecond;
    const int side = size.height() / 6;
    const int x = window.left() + int((window.width() - side) * (0.5 + 0.5 * std::sin(t * 1.3)));
    painter.fillRect(QRect(x, window.center().y() - side / 2, side, side), QColor(0xD0, 0x30, 0x30));
    const int block = size.width() / kNumberBits;
    for (int bit = 0; bit < kNumberBits; ++bit)
        painter.fillRect(QRect(bit * block, 0, block, size.height() / 20), (index >> bit) & 1 ? Qt::white : Qt::black);
    return image;
}

int FixtureKivo::frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    const int block = image.width() / kNumberBits;
    const int y = std::max(1, image.height() / 40);
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const QColor c = image.pixelColor(bit * block + block / 2, y);
        if (c.lightness() > 200)
            number |= 1 << bit;
        else if (c.lightness() > 60)
            return -1;
    }
    return number;
}

std::expected<RawKivo, QString> FixtureKivo::make(const QString& folder) const
{
    using namespace platform::media;
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("Could not make the folder %1.").arg(folder));
    const QString movie = QDir(folder).filePath(name + QStringLiteral(".mov"));

    MovieWriter::Settings settings;
    settings.path = movie;
    settings.pacing = MovieWriter::Pacing::offline;
    if (microphone)
        settings.tracks.push_back(MovieWriter::AudioTrack { kRate, 1, 96000 });
    MovieWriter::VideoTrack video;
    video.width = size.width();
    video.height = size.height();
    video.framesPerSecond = framesPerSecond;
    video.averageBitRate = 2'000'000;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    if (!writer)
        return std::unexpected(writer.error().message);

    const int frames = int(std::lround(seconds * framesPerSecond));
    std::vector<float> block;
    for (int i = 0; i < frames; ++i) {
        (*writer)->appendVideo(frame(i), MediaTime(i, framesPerSecond));
        if (!microphone)
            continue;
        const int64_t from = int64_t(i) * kRate / framesPerSecond;
        const int64_t to = int64_t(i + 1) * kRate / framesPerSecond;
        block.assign(size_t(to - from), 0.0f);
        for (int64_t s = from; s < to; ++s) {
            const double t = double(s) / kRate;
            if (!speaking(t))
                continue;
            const double syllable = syllables ? std::pow(std::sin(M_PI * 4 * t), 2) : 1.0;
            block[size_t(s - from)] = float(0.3 * syllable * std::sin(2 * M_PI * 220 * t));
        }
        (*writer)->appendAudio(0, block.data(), int(block.size()), MediaTime(from, kRate));
    }
    if (auto finished = (*writer)->finish(); !finished)
        return std::unexpected(finished.error().message);

    CursorTrack track;
    track.displayWidth = size.width();
    track.displayHeight = size.height();
    for (qint64 ms = 0; ms < qint64(seconds * 1000); ms += 16) {
        const QPointF at = pointer(double(ms) / 1000, size);
        track.samples.push_back(CursorSample { ms, std::round(at.x() * 10) / 10, std::round(at.y() * 10) / 10, 0 });
    }
    for (double click : kClicks) {
        const QPointF at = pointer(click, size);
        track.clicks.push_back(ClickEvent { qint64(std::lround(click * 1000)), at.x(), at.y() });
    }
    if (auto written = track.write(movie); !written)
        return std::unexpected(written.error().message);
    KeystrokeTrack keys;
    keys.events.push_back(KeyEvent { qint64(std::lround(kShortcutAt * 1000)), QStringLiteral("⌃S") });
    if (auto written = keys.write(movie); !written)
        return std::unexpected(written.error().message);

    return RawKivo { movie, std::max(double(frames - 1) / framesPerSecond, RawKivo::kShortestDurationSeconds), track };
}

} // namespace kivo::test
