#include "platform/media/MovieReader.h"

#include "MediaTestSupport.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QSet>

using namespace platform::media;
using namespace media_test;

namespace
{

// Two seconds at 30 fps, a key frame every 30 frames, numbered frames; an optional
// audio track of a 440 Hz tone at `audioRate`.
QString writeNumberedMovie(const QString& name, QSize size, int audioRate = 0)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath(name);
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    if (audioRate > 0)
        settings.tracks.push_back(MovieWriter::AudioTrack { audioRate, 1, 96000 });
    MovieWriter::VideoTrack video;
    video.width = size.width();
    video.height = size.height();
    video.averageBitRate = 1'000'000;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer.has_value());
    if (!writer)
        return path;
    for (int i = 0; i < 60; ++i) {
        QImage frame = numberedFrame(i, size);
        // A white mark in the top-left corner shows which way the picture is turned.
        for (int y = 0; y < size.height() / 4; ++y)
            for (int x = 0; x < size.width() / 4; ++x)
                frame.setPixelColor(x, y, Qt::white);
        (*writer)->appendVideo(frame, MediaTime(i, 30));
        if (audioRate > 0) {
            const int64_t from = int64_t(i) * audioRate / 30;
            const int64_t to = int64_t(i + 1) * audioRate / 30;
            const auto samples = tone(from, int(to - from), 1, 440, 0.5, audioRate);
            (*writer)->appendAudio(0, samples.data(), int(to - from), MediaTime(from, audioRate));
        }
    }
    EXPECT_TRUE((*writer)->finish().has_value());
    return path;
}

std::vector<double> frameTimesIn(MovieReader& reader, double from, double to)
{
    std::vector<double> times;
    EXPECT_TRUE(reader.setVideoRange(MediaTimeRange::fromSeconds(from, to, 600)).has_value());
    for (;;) {
        auto frame = reader.nextVideoFrame();
        EXPECT_TRUE(frame.has_value());
        if (!frame || !*frame)
            break;
        EXPECT_EQ(frameNumber((*frame)->image), int(std::lround((*frame)->seconds * 30)));
        times.push_back((*frame)->seconds);
    }
    return times;
}

std::vector<double> frames(int first, int last)
{
    std::vector<double> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i / 30.0);
    return out;
}

void expectTimes(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

} // namespace

TEST(MovieReader, ReadsTheFramesOfATimeRange)
{
    const QString path = writeNumberedMovie("range.mov", QSize(160, 120));
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    struct Case {
        double from, to;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        { 1.0, 1.2, frames(30, 35) }, // starts on a key frame and on a frame
        { 0.91, 1.2, frames(27, 35) }, // frame 27 is still shown at 0.91
        { 1.5, 10.0, frames(45, 59) }, // past the end
        { 0.0, 0.1, frames(0, 2) }, { 0.4, 0.2, {} }, // an empty range
        { 0.5, 0.9, frames(15, 26) }, // backwards again, across a key frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        expectTimes(frameTimesIn(**reader, c.from, c.to), c.expected);
    }
}

// The rotation is set with ffmpeg's "rotate" tag, and ffmpeg's own decoding (which
// turns pictures by the track's display matrix) says how the picture must be shown.
TEST(MovieReader, HonoursTheRotationOfTheTrack)
{
    const QString plain = writeNumberedMovie("plain.mov", QSize(160, 96));
    const QString folder = kivo::test::freshFolder();
    auto markedCorners = [](const QImage& image) {
        QString corners;
        for (const QPoint p : { QPoint(2, 2), QPoint(image.width() - 3, 2),
                 QPoint(image.width() - 3, image.height() - 3), QPoint(2, image.height() - 3) })
            corners += image.pixelColor(p).blue() > 230 && image.pixelColor(p).red() > 230 ? 'M' : '-';
        return corners;
    };
    QSet<QString> seen;
    for (const int tag : { 0, 90, 180, 270 }) {
        SCOPED_TRACE(tag);
        const QString turned = QDir(folder).filePath(QString("turned-%1.mov").arg(tag));
        ASSERT_EQ(
            kivo::test::runProgram("ffmpeg",
                { "-v", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0", QString("rotate=%1").arg(tag), turned }),
            0);
        const QString still = QDir(folder).filePath(QString("turned-%1.png").arg(tag));
        ASSERT_EQ(kivo::test::runProgram("ffmpeg", { "-v", "error", "-i", turned, "-frames:v", "1", still }), 0);
        const QImage shownByFfmpeg(still);
        ASSERT_FALSE(shownByFfmpeg.isNull());

        auto info = probeMovie(turned);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->naturalSize, shownByFfmpeg.size());
        EXPECT_EQ(info->tracks[0].rotationDegrees % 180 == 0, shownByFfmpeg.width() > shownByFfmpeg.height());

        auto reader = MovieReader::open(turned);
        ASSERT_TRUE(reader);
        auto frame = (*reader)->nextVideoFrame();
        ASSERT_TRUE(frame && *frame);
        const QImage& image = (*frame)->image;
        ASSERT_EQ(image.size(), shownByFfmpeg.size());
        const QString corners = markedCorners(image);
        EXPECT_EQ(corners.count('M'), 1) << corners.toStdString();
        EXPECT_EQ(corners, markedCorners(shownByFfmpeg));
        seen.insert(corners);
    }
    EXPECT_EQ(seen.size(), 4) << "each turn shows the picture another way";
}

TEST(MovieReader, ResamplesAudioAndReadsARange)
{
    const QString path = writeNumberedMovie("audio.mov", QSize(160, 120), 44100);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    ASSERT_EQ((*reader)->audioTrackCount(), 1);
    EXPECT_EQ((*reader)->info().tracks[0].sampleRate, 44100);

    auto whole = (*reader)->readAudio(0, MovieReader::AudioFormat::standard());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->sampleRate, 48000);
    EXPECT_EQ(whole->channels, 2);
    EXPECT_EQ(whole->start, MediaTime::zero());
    EXPECT_NEAR(whole->frameCount() / 48000.0, 2.0, 0.03);
    // A mono track fills both sides at its own level.
    EXPECT_NEAR(rms(whole->samples, 2, 48000, 0, 0.2, 1.8), 0.5 / std::sqrt(2), 0.02);
    for (int64_t i = 4800; i < 4900; ++i)
        EXPECT_FLOAT_EQ(whole->samples[size_t(2 * i)], whole->samples[size_t(2 * i + 1)]);

    // A range gives just its samples, in the track's own format, at their times.
    auto part = (*reader)->readAudio(0, {}, MediaTimeRange::fromSeconds(0.5, 0.75, 44100));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->sampleRate, 44100);
    EXPECT_EQ(part->channels, 1);
    EXPECT_EQ(part->start, MediaTime(1, 2));
    EXPECT_EQ(part->frameCount(), 44100 / 4);
    // The samples line up with the tone that was written at those times.
    const auto expected = tone(44100 / 2, 200, 1, 440, 0.5, 44100);
    double error = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        error = std::max(error, double(std::abs(part->samples[i] - expected[i])));
    EXPECT_LT(error, 0.1);

    // Mono at a low rate, as for a waveform.
    auto low = (*reader)->readAudio(0, { 12000, 1 });
    ASSERT_TRUE(low);
    EXPECT_NEAR(low->frameCount() / 12000.0, 2.0, 0.03);
    EXPECT_FALSE((*reader)->readAudio(1, {}).has_value());
}

// A reader opened for its sound reads the sound a whole reader reads, lists every track,
// and has no picture to hand out.
TEST(MovieReader, AReaderForTheSoundReadsTheSameSoundAndNoPicture)
{
    const QString path = writeNumberedMovie("sound-only.mov", QSize(160, 120), 44100);
    auto whole = MovieReader::open(path);
    auto sound = MovieReader::openSound(path);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(sound);
    EXPECT_TRUE((*whole)->hasVideo());
    EXPECT_FALSE((*sound)->hasVideo());
    EXPECT_TRUE((*sound)->info().tracks == (*whole)->info().tracks);
    ASSERT_EQ((*sound)->audioTrackCount(), 1);
    // As from a movie without a picture track.
    const auto next = (*sound)->nextVideoFrame();
    EXPECT_FALSE(next && next->has_value());
    for (const auto& range :
        { std::optional<MediaTimeRange>(), std::optional(MediaTimeRange::fromSeconds(0.5, 0.75, 44100)) }) {
        const auto a = (*whole)->readAudio(0, MovieReader::AudioFormat::standard(), range);
        const auto b = (*sound)->readAudio(0, MovieReader::AudioFormat::standard(), range);
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_GT(a->frameCount(), 10000);
        EXPECT_EQ(b->start, a->start);
        EXPECT_TRUE(b->samples == a->samples);
    }
}

TEST(MovieReader, MixPlacesTracksByTimeAndClips)
{
    using Samples = MovieReader::AudioTrackSamples;
    struct Case {
        const char* name;
        std::vector<Samples> tracks;
        MediaTime start;
        std::vector<float> mixed;
    };
    const std::vector<Case> cases = {
        { "aligned", { { 10, 1, MediaTime(0, 1), { 0.1f, 0.2f } }, { 10, 1, MediaTime(0, 1), { 0.3f, 0.3f } } },
            MediaTime(0, 1), { 0.4f, 0.5f } },
        { "offset by a sample",
            { { 10, 1, MediaTime(1, 10), { 0.5f } }, { 10, 1, MediaTime(0, 1), { 0.1f, 0.1f, 0.1f } } },
            MediaTime(0, 1), { 0.1f, 0.6f, 0.1f } },
        { "clipped", { { 10, 2, MediaTime(0, 1), { 0.9f, -0.9f } }, { 10, 2, MediaTime(0, 1), { 0.9f, -0.9f } } },
            MediaTime(0, 1), { 1.0f, -1.0f } },
        { "another rate is left out", { { 10, 1, MediaTime(0, 1), { 0.2f } }, { 20, 1, MediaTime(0, 1), { 0.7f } } },
            MediaTime(0, 1), { 0.2f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples mixed = MovieReader::mix(c.tracks);
        EXPECT_EQ(mixed.start, c.start);
        ASSERT_EQ(mixed.samples.size(), c.mixed.size());
        for (size_t i = 0; i < c.mixed.size(); ++i)
            EXPECT_FLOAT_EQ(mixed.samples[i], c.mixed[i]);
    }
    EXPECT_TRUE(MovieReader::mix({}).samples.empty());
}

TEST(MovieReader, ANonMovieIsUnreadable)
{
    const QString folder = kivo::test::freshFolder();
    const QString text = QDir(folder).filePath("notes.mov");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a movie at all\n");
    file.close();
    for (const QString& path : { text, QDir(folder).filePath("missing.mov") }) {
        auto reader = MovieReader::open(path);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().reason, MediaError::Reason::unreadable);
        EXPECT_TRUE(reader.error().message.contains(path));
        auto info = probeMovie(path);
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().reason, MediaError::Reason::unreadable);
    }
}

// A file in the kivos folder is outside input: a playlist or concat list posing as
// a movie must not make the reader open the files it names, and a name that looks
// like a protocol is still a file name.
TEST(MovieReader, OnlyOpensTheMovieFileItWasGiven)
{
    const QString folder = kivo::test::freshFolder();
    const QString real = writeNumberedMovie("real.mov", QSize(64, 48));
    ASSERT_TRUE(probeMovie(real).has_value());
    struct Case {
        const char* name;
        QByteArray text;
    } cases[] = {
        { "playlist.mov",
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + QFile::encodeName(real) + "\n#EXT-X-ENDLIST\n" },
        { "list.mov", "ffconcat version 1.0\nfile '" + QFile::encodeName(real) + "'\n" },
    };
    for (const auto& c : cases) {
        const QString path = QDir(folder).filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        EXPECT_FALSE(MovieReader::open(path).has_value()) << c.name;
        EXPECT_FALSE(probeMovie(path).has_value()) << c.name;
    }
    // A real movie under a name that starts like a protocol still opens as a file.
    const QString odd = QDir(folder).filePath("concat:clip.mov");
    ASSERT_TRUE(QFile::copy(real, odd));
    EXPECT_TRUE(probeMovie(odd).has_value());
}

// A sink that says stop is never called again, even with what the resampler still
// holds; a format the converter cannot make is an error, not an empty success.
TEST(MovieReader, AudioDecodingStopsWhenAskedAndReportsAFormatItCannotMake)
{
    const QString path = writeNumberedMovie("stop.mov", QSize(160, 120), 44100);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    for (const auto& format : { MovieReader::AudioFormat::standard(), MovieReader::AudioFormat {} }) {
        SCOPED_TRACE(format.sampleRate);
        int calls = 0;
        auto done = (*reader)->decodeAudio(0, format, std::nullopt, [&](const float*, int, MediaTime, const auto&) {
            ++calls;
            return false;
        });
        EXPECT_TRUE(done.has_value());
        EXPECT_EQ(calls, 1);
    }

    auto impossible = (*reader)->readAudio(0, { 48000, 100 });
    ASSERT_FALSE(impossible.has_value());
    EXPECT_EQ(impossible.error().reason, MediaError::Reason::unreadable);
    EXPECT_TRUE(impossible.error().message.contains(path)) << impossible.error().message.toStdString();
}

// A damaged AAC track whose decoder is set up for mono while its frames come out in
// stereo: the samples are labelled with what the decoder delivers, so nothing is read
// past the converted buffer (the damage leaves 24 readable frames of 1024 samples).
TEST(MovieReader, AudioOfATrackThatDecodesToAnotherShapeThanItDeclares)
{
    const QString path = QDir(kivo::test::sourceDir()).filePath("tests/platform/media/fixtures/damaged-aac-channels.mov");
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();

    auto own = (*reader)->readAudio(0, {});
    ASSERT_TRUE(own) << own.error().message.toStdString();
    EXPECT_EQ(own->channels, 2);
    EXPECT_EQ(own->sampleRate, 48000);
    EXPECT_EQ(own->samples.size(), std::size_t(24 * 1024 * 2));

    // Asked for 48 kHz stereo explicitly, the very same samples.
    auto standard = (*reader)->readAudio(0, MovieReader::AudioFormat::standard());
    ASSERT_TRUE(standard) << standard.error().message.toStdString();
    EXPECT_EQ(standard->samples, own->samples);

    // Asked for mono, one channel of the same length.
    auto mono = (*reader)->readAudio(0, { 0, 1 });
    ASSERT_TRUE(mono) << mono.error().message.toStdString();
    EXPECT_EQ(mono->channels, 1);
    EXPECT_EQ(mono->samples.size(), std::size_t(24 * 1024));
    for (float sample : own->samples)
        ASSERT_TRUE(std::isfinite(sample) && std::abs(sample) <= 1.5f) << sample;
}

// Damaged sound descriptions never make the sound grow without bound: an AAC track
// that claims 1 Hz is refused (brought to 48 kHz, each of its samples would become
// 48,000), and a 4.5-second recording whose sound track's time scale was changed
// from 48000 to 18 (so every frame seems to follow a hole of a minute) gives the sound
// it decodes to and no more.
TEST(MovieReader, DamagedSoundRatesAndTimeScalesGiveBoundedSound)
{
    const QString fixtures = QDir(kivo::test::sourceDir()).filePath("tests/platform/media/fixtures/");
    using Format = MovieReader::AudioFormat;
    const Format formats[] = { Format::standard(), Format {}, Format { 16000, 1 } };

    auto oneHertz = MovieReader::open(fixtures + "mp4a-rate-1hz.mov");
    ASSERT_TRUE(oneHertz) << oneHertz.error().message.toStdString();
    for (const Format& format : formats) {
        SCOPED_TRACE(format.sampleRate);
        const auto read = (*oneHertz)->readAudio(0, format);
        ASSERT_FALSE(read) << read->samples.size() << " samples";
        EXPECT_TRUE(read.error().message.contains("no usable format")) << read.error().message.toStdString();
    }
    EXPECT_FALSE((*oneHertz)->readAllAudio(Format::standard()));

    // 189 AAC frames of 1024 samples at 48 kHz, the first of them priming.
    constexpr double kDecoded = 188 * 1024 / 48000.0;
    auto rescaled = MovieReader::open(fixtures + "mdhd-audio-timescale-18.mov");
    ASSERT_TRUE(rescaled) << rescaled.error().message.toStdString();
    for (const Format& format : formats) {
        SCOPED_TRACE(format.sampleRate);
        const auto read = (*rescaled)->readAudio(0, format);
        ASSERT_TRUE(read) << read.error().message.toStdString();
        const double seconds = double(read->frameCount()) / read->sampleRate;
        EXPECT_NEAR(seconds, kDecoded, 0.01);
    }
    const auto all = (*rescaled)->readAllAudio(Format::standard());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_NEAR(double(all->front().frameCount()) / 48000, kDecoded, 0.01);
}
