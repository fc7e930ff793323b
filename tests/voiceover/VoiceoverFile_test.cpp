#include "voiceover/VoiceoverFormat.h"
#include "voiceover/VoiceoverPCMFile.h"

#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

namespace
{

PCMBuffer ramp(int frames, int channels, int from = 0)
{
    PCMBuffer buffer;
    buffer.channels = channels;
    buffer.sampleRate = 48000;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            buffer.samples.push_back(int16_t((from + f) * (c == 0 ? 1 : -1)));
    return buffer;
}

std::unique_ptr<VoiceoverFileWriting> made(const QString& path, int channels)
{
    auto file = VoiceoverPCMFile::create(path, channels);
    EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().body().toStdString());
    return file ? std::move(*file) : nullptr;
}

} // namespace

TEST(VoiceoverFile, WritesAFileThatReadsBackFrameForFrame)
{
    for (int channels : { 1, 2 }) {
        SCOPED_TRACE(channels);
        const QString path = kivo::test::freshFolder() + QStringLiteral("/v.caf");
        auto file = made(path, channels);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write(ramp(1000, channels)).has_value());
        ASSERT_TRUE(file->write(ramp(500, channels, 1000)).has_value());
        EXPECT_EQ(file->frameCount(), 1500);
        file->close();

        auto read = VoiceoverFormat::read(path, 1'000'000);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->info.channels, channels);
        EXPECT_EQ(read->info.sampleRate, 48000);
        EXPECT_EQ(read->info.frames, 1500);
        EXPECT_EQ(read->interleaved, ramp(1500, channels).samples);
        EXPECT_DOUBLE_EQ(VoiceoverFormat::measure(path).value_or(-1), 1500.0 / 48000);

        // FFmpeg's own reader agrees on the format and length.
        QByteArray out;
        ASSERT_EQ(kivo::test::runProgram("ffprobe",
                      { "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of",
                          "default=noprint_wrappers=1", path },
                      &out),
            0);
        EXPECT_TRUE(out.contains("codec_name=pcm_s16le")) << out.toStdString();
        EXPECT_TRUE(out.contains("sample_rate=48000")) << out.toStdString();
        EXPECT_TRUE(out.contains(QByteArray("channels=") + QByteArray::number(channels))) << out.toStdString();
    }
}

// A file never closed (the app was killed) reads up to its last whole frame, and so
// does one cut short in the middle of a frame.
TEST(VoiceoverFile, AFileCutShortStaysReadable)
{
    const QString path = kivo::test::freshFolder() + QStringLiteral("/cut.caf");
    auto file = made(path, 2);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(ramp(4800, 2)).has_value());
    // No close: the data chunk still says "to the end of the file".
    EXPECT_DOUBLE_EQ(VoiceoverFormat::measure(path).value_or(-1), 0.1);
    ASSERT_TRUE(QFile::resize(path, QFile(path).size() - 3));
    EXPECT_EQ(VoiceoverFormat::inspect(path)->frames, 4799);

    // Closed, then cut: the recorded size is past the end, what is there still reads.
    const QString closed = kivo::test::freshFolder() + QStringLiteral("/closed.caf");
    auto second = made(closed, 1);
    ASSERT_TRUE(second->write(ramp(2000, 1)).has_value());
    second->close();
    ASSERT_TRUE(QFile::resize(closed, QFile(closed).size() - 2000));
    EXPECT_EQ(VoiceoverFormat::inspect(closed)->frames, 1000);
}

// Whatever a header claims is checked against the file before it is believed.
TEST(VoiceoverFile, UnreadableFilesMeasureAsNothing)
{
    const QString dir = kivo::test::freshFolder();
    const QString good = dir + "/good.caf";
    auto file = made(good, 1);
    ASSERT_TRUE(file->write(ramp(100, 1)).has_value());
    file->close();
    const QByteArray bytes = kivo::test::contents(good);

    auto patched = [&](int at, const QByteArray& with) {
        QByteArray b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    struct Broken {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Broken> broken = {
        { "empty", {} },
        { "not a caf file", QByteArray("RIFF....WAVEfmt ") + QByteArray(100, 'x') },
        { "header only", bytes.left(8) },
        { "desc cut short", bytes.left(40) },
        { "desc of another size", patched(12, QByteArray("\0\0\0\0\0\0\0\x10", 8)) },
        { "no samples", bytes.left(68) },
        { "float samples", patched(32, QByteArray("\0\0\0\x03", 4)) },
        { "three channels", patched(44, QByteArray("\0\0\0\x03", 4)) },
        { "rate zero", patched(20, QByteArray(8, '\0')) },
        { "rate subnormal", patched(20, QByteArray("\0\0\0\0\0\0\0\x20", 8)) },
        { "rate of one hertz", patched(20, QByteArray("\x3f\xf0\0\0\0\0\0\0", 8)) },
        { "data size negative", patched(56, QByteArray("\xff\xff\xff\xff\xff\xff\xff\xf0", 8)) },
        { "unknown chunk larger than the file",
            bytes.left(52) + QByteArray("free\x7f\0\0\0\0\0\0\0", 12) + bytes.mid(52) },
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        const QString path = dir + "/broken.caf";
        QFile::remove(path);
        kivo::test::put(path, b.bytes);
        EXPECT_FALSE(VoiceoverFormat::measure(path).has_value());
    }
    EXPECT_FALSE(VoiceoverFormat::measure(dir + "/missing.caf").has_value());
    // A damaged rate once measured as an endless voiceover.
    const QString subnormal = QDir(kivo::test::sourceDir()).filePath("tests/voiceover/fixtures/caf-subnormal-rate.caf");
    ASSERT_TRUE(QFileInfo::exists(subnormal));
    EXPECT_FALSE(VoiceoverFormat::inspect(subnormal).has_value());
    EXPECT_FALSE(VoiceoverFormat::measure(subnormal).has_value());
    EXPECT_FALSE(VoiceoverFormat::read(subnormal, 1000).has_value());
    // A chunk the reader does not know is skipped by its size.
    const QString extra = dir + "/extra.caf";
    kivo::test::put(extra, bytes.left(52) + QByteArray("free\0\0\0\0\0\0\0\x04", 12) + "abcd" + bytes.mid(52));
    EXPECT_DOUBLE_EQ(VoiceoverFormat::measure(extra).value_or(-1), 100.0 / 48000);
}

TEST(VoiceoverFile, AFullDiskFailsTheWriteAndKeepsWhatWasWritten)
{
    const QString dir = kivo::test::freshFolder();
    const QString path = dir + "/full.caf";
    auto file = made(path, 1);
    ASSERT_TRUE(file->write(ramp(480, 1)).has_value());
    {
        platform::files::FailWrites full(dir, ENOSPC);
        auto wrote = file->write(ramp(480, 1));
        ASSERT_FALSE(wrote.has_value());
        EXPECT_EQ(wrote.error().code, ENOSPC);
    }
    EXPECT_EQ(file->frameCount(), 480);
    file->close();
    EXPECT_EQ(VoiceoverFormat::inspect(path)->frames, 480);

    // Closed: a later write does nothing and fails nothing.
    EXPECT_TRUE(file->write(ramp(10, 1)).has_value());
    EXPECT_EQ(file->frameCount(), 480);

    // A folder that refuses the file is named the way people see it.
    platform::files::FailWrites refused(dir, EACCES);
    auto none = VoiceoverPCMFile::create(dir + "/no.caf", 1);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind(), VoiceoverFailure::Kind::folderUnwritable);
    EXPECT_TRUE(none.error().path().endsWith(QDir(dir).dirName())) << none.error().path().toStdString();
}

TEST(VoiceoverFormat, SettingsAndChannelMaps)
{
    EXPECT_EQ(VoiceoverFormat::fileSettings(0).channels, 1);
    EXPECT_EQ(VoiceoverFormat::fileSettings(2).channels, 2);
    EXPECT_EQ(VoiceoverFormat::fileSettings(1).sampleRate, 48000.0);
    EXPECT_EQ(VoiceoverFormat::decodeSettings.channels, 2);
    EXPECT_EQ(VoiceoverFormat::channelMap(4, 2), (std::vector<int> { 0, 1 }));
    EXPECT_FALSE(VoiceoverFormat::channelMap(2, 2));
    EXPECT_FALSE(VoiceoverFormat::channelMap(1, 2));
    EXPECT_FALSE(VoiceoverFormat::channelMap(3, 0));
}
