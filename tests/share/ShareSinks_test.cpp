// The video and GIF sinks, writing real files read back with ffprobe and the movie reader.

#include "platform/media/MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "share/GIFSink.h"
#include "share/VideoSink.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPainter>

#include <cmath>

namespace
{

using platform::media::MovieReader;
using ShareRender::Failure;

const QSize kCanvas(160, 90);

// A grey picture whose centre carries its number: the change from frame to frame is too
// small for the encoder to take it as a cut to a new scene.
QImage frame(int number)
{
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 90, 90));
    QPainter(&image).drawImage(
        QPoint(kCanvas.width() / 2 - 8, kCanvas.height() / 2 - 8), media_test::numberedFrame(number, QSize(16, 16)));
    return image;
}

QJsonArray probeStreams(const QString& path)
{
    return media_test::ffprobe(path, { "-show_streams" }).value("streams").toArray();
}

// Every packet of the first stream of `kind` ("v" or "a"): its flags and times.
QJsonArray probePackets(const QString& path, const char* kind)
{
    return media_test::ffprobe(path, { "-select_streams", kind, "-show_packets" }).value("packets").toArray();
}

TEST(VideoSink, WritesAnMp4WithSoundAsLongAsThePictures)
{
    const QString path = kivo::test::freshFolder("mp4") + "/share.mp4";
    const double fps = 30;
    const int frames = 90; // 3 s
    ShareAudioPlan plan;
    plan.totalFrames = 3 * 48000;
    plan.pieces = { ShareAudioPlan::Piece { 0, 0, plan.totalFrames } };
    ArrayPCMSource kivo(media_test::tone(0, int(plan.totalFrames), 2, 440, 0.3));
    ShareAudioMixer mixer(plan, &kivo, {});
    ShareRender::StopFlag stop;

    VideoSink sink(path, QSizeF(kCanvas), 800000, fps, &mixer, true);
    sink.start();
    for (int i = 0; i < frames; ++i)
        sink.append(frame(i), i / fps, stop);
    EXPECT_GT(sink.soundSeconds(), 0);
    EXPECT_TRUE(sink.finish(stop));
    EXPECT_DOUBLE_EQ(sink.soundSeconds(), 3.0);

    const QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams[0].toObject();
    const QJsonObject audio = streams[1].toObject();
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["profile"].toString(), "High");
    EXPECT_EQ(video["width"].toInt(), kCanvas.width());
    EXPECT_EQ(video["height"].toInt(), kCanvas.height());
    EXPECT_EQ(video["nb_frames"].toString(), QString::number(frames));
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio["channels"].toInt(), 2);
    EXPECT_NEAR(audio["duration"].toString().toDouble(), video["duration"].toString().toDouble(), 0.05);

    // A key frame at least every two seconds of frames.
    int sinceKey = 0;
    int keys = 0;
    for (const QJsonValue packet : probePackets(path, "v")) {
        if (packet.toObject()["flags"].toString().startsWith('K')) {
            ++keys;
            sinceKey = 0;
        } else {
            EXPECT_LT(++sinceKey, int(2 * fps));
        }
    }
    EXPECT_EQ(keys, 2); // frames 0 and 60

    // The index sits in front of the media data.
    const QByteArray bytes = kivo::test::contents(path);
    ASSERT_GE(bytes.indexOf("moov"), 0);
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));

    // The pictures read back in order.
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    for (int i : { 0, 1, 45, 89 }) {
        ASSERT_TRUE((*reader)->setVideoRange(platform::media::MediaTimeRange::fromSeconds(i / fps, 3, 600)));
        auto next = (*reader)->nextVideoFrame();
        ASSERT_TRUE(next && *next);
        EXPECT_EQ(media_test::frameNumber((**next).image), i);
    }
}

TEST(VideoSink, FramesOnTheSameTickAreAllKept)
{
    // A frame at its exact time and a fill frame at its slot's time can round to the same
    // 1/600 s tick; each must still be written, later than the one before.
    const QString path = kivo::test::freshFolder("ticks") + "/share.mp4";
    ShareRender::StopFlag stop;
    VideoSink sink(path, QSizeF(kCanvas), 400000, 60, nullptr, true);
    sink.start();
    const double times[] = { 0, 1.0 / 60, 0.0333, 2.0 / 60, 0.05, 0.0501, 0.0502 };
    for (size_t i = 0; i < std::size(times); ++i)
        sink.append(frame(int(i)), times[i], stop);
    EXPECT_FALSE(sink.finish(stop));
    EXPECT_EQ(sink.soundSeconds(), 0);

    const QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 1); // no mixer, no sound track
    EXPECT_EQ(streams[0].toObject()["nb_frames"].toString(), QString::number(std::size(times)));
    double last = -1;
    for (const QJsonValue packet : probePackets(path, "v")) {
        const double t = packet.toObject()["pts_time"].toString().toDouble();
        EXPECT_GT(t, last);
        last = t;
    }
}

// A clock that moves 31 s at every look: any wait for the writer outlasts the stall limit.
std::chrono::steady_clock::time_point leapingClock()
{
    static std::chrono::steady_clock::time_point now;
    now += std::chrono::seconds(31);
    return now;
}

TEST(VideoSink, AWriterThatTakesNothingForHalfAMinuteStalls)
{
    // Large frames queue up faster than the encoder takes them, so the sink must wait.
    const QSize big(1920, 1080);
    QImage picture(big, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    const auto fill = [&](FrameSink& sink, const ShareRender::StopFlag& stop) {
        for (int i = 0; i < 200; ++i)
            sink.append(picture, i / 30.0, stop);
    };
    ShareRender::StopFlag stop;
    {
        VideoSink sink(
            kivo::test::freshFolder("stall") + "/share.mp4", QSizeF(big), 4000000, 30, nullptr, true, &leapingClock);
        sink.start();
        try {
            fill(sink, stop);
            FAIL() << "the sink never had to wait";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure::stalled());
        }
        sink.cancel();
    }
    {
        // While the pictures wait, sound is fed without a limit: far past the second ahead
        // that a frame asks for, until the writer takes no more of it either.
        ShareAudioPlan plan;
        plan.totalFrames = 48000 * 60;
        plan.pieces = { ShareAudioPlan::Piece { 0, 0, plan.totalFrames } };
        ArrayPCMSource silence({});
        ShareAudioMixer mixer(plan, &silence, {});
        VideoSink sink(
            kivo::test::freshFolder("fed") + "/share.mp4", QSizeF(big), 4000000, 30, &mixer, true, &leapingClock);
        sink.start();
        EXPECT_THROW(fill(sink, stop), Failure);
        EXPECT_GT(mixer.framesMixed(), 48000 * 10);
        sink.cancel();
    }
    {
        // A stop is noticed while waiting.
        VideoSink sink(kivo::test::freshFolder("stopped") + "/share.mp4", QSizeF(big), 4000000, 30, nullptr, true);
        sink.start();
        ShareRender::StopFlag stopped;
        stopped.stop();
        try {
            fill(sink, stopped);
            FAIL() << "the sink never had to wait";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure::stopped());
        }
        sink.cancel();
    }
}

TEST(VideoSink, RefusesToWriteOverAFileOrAtAnEmptySize)
{
    const QString folder = kivo::test::freshFolder("refused");
    const QString taken = folder + "/taken.mp4";
    kivo::test::put(taken, "keep me");
    try {
        VideoSink sink(taken, QSizeF(kCanvas), 400000, 60, nullptr, true);
        FAIL() << "wrote over a file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::writer);
        EXPECT_TRUE(failure.text().contains(taken)) << failure.text().toStdString();
    }
    EXPECT_EQ(kivo::test::contents(taken), "keep me");

    try {
        VideoSink sink(folder + "/zero.mp4", QSizeF(3840, 1), 400000, 60, nullptr, false);
        FAIL() << "an empty size was accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::writer("this computer cannot encode H.264 at 3840 \u00D7 1"));
    }
    EXPECT_FALSE(QFile::exists(folder + "/zero.mp4"));
}

struct GifFrameInfo {
    int count = 0;
    std::vector<int> delays; // hundredths of a second
};

GifFrameInfo readGif(const QString& path)
{
    GifFrameInfo info;
    for (const QJsonValue packet : probePackets(path, "v")) {
        ++info.count;
        info.delays.push_back(packet.toObject()["duration"].toInt());
    }
    return info;
}

QString writeGif(const QString& name, const std::vector<double>& times, double fps)
{
    const QString path = kivo::test::freshFolder(name) + "/share.gif";
    ShareRender::StopFlag stop;
    GIFSink sink(path, QSizeF(kCanvas), fps, int(times.size()));
    for (size_t i = 0; i < times.size(); ++i)
        sink.append(frame(int(i)), times[i], stop);
    EXPECT_FALSE(sink.finish(stop));
    EXPECT_EQ(sink.soundSeconds(), 0);
    return path;
}

TEST(GIFSink, EachFrameLastsUntilTheNext)
{
    struct Case {
        const char* name;
        std::vector<double> times;
        double fps;
        std::vector<int> delays;
    };
    std::vector<double> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(i / 12.0);
    const Case cases[] = {
        { "quarters", { 0, 0.25, 0.5 }, 12, { 25, 25, 8 } },
        { "too close", { 0, 0.01, 0.5 }, 12, { 2, 48, 8 } },
        { "an eighth", { 0, 0.125 }, 10, { 13, 10 } },
        // Rounded as running times, a second of 12 fps lasts a second.
        { "12 fps", twelve, 12, { 8, 9, 8, 8, 9, 8, 8, 9, 8, 8, 9, 8 } },
    };
    for (const Case& c : cases) {
        const QString path = writeGif(c.name, c.times, c.fps);
        const GifFrameInfo info = readGif(path);
        EXPECT_EQ(info.count, int(c.times.size())) << c.name;
        EXPECT_EQ(info.delays, c.delays) << c.name;
    }
}

TEST(GIFSink, LoopsForeverAtTheCanvasSize)
{
    const QString path = writeGif("loop", { 0, 0.5 }, 12);
    const QByteArray bytes = kivo::test::contents(path);
    EXPECT_TRUE(bytes.startsWith("GIF89a"));
    const int loop = int(bytes.indexOf("NETSCAPE2.0"));
    ASSERT_GE(loop, 0);
    EXPECT_EQ(bytes.mid(loop + 11, 5), QByteArray("\x03\x01\x00\x00\x00", 5)); // count 0: forever
    const QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "gif");
    EXPECT_EQ(streams[0].toObject()["width"].toInt(), kCanvas.width());
    EXPECT_EQ(streams[0].toObject()["height"].toInt(), kCanvas.height());

    // The colours survive the palette: the frames read back in order.
    for (int i : { 0, 1 }) {
        const QString png = QFileInfo(path).absolutePath() + QStringLiteral("/frame%1.png").arg(i);
        ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                      { "-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(i), "-frames:v", "1",
                          png }),
            0);
        EXPECT_EQ(media_test::frameNumber(QImage(png)), i);
    }
}

TEST(GIFSink, CannotBeCreatedInAMissingFolder)
{
    const QString folder = kivo::test::freshFolder("nofolder") + "/gone";
    try {
        GIFSink sink(folder + "/share.gif", QSizeF(kCanvas), 12, 0);
        FAIL() << "a GIF was made in a missing folder";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::writer("the GIF file could not be created at " + folder));
    }
}

TEST(RemovePartial, RemovesTheFileAndItsCompanionsOnly)
{
    const QString folder = kivo::test::freshFolder("partial");
    for (const char* name : { "a.mp4", "a.mp4.tmp", "a.mp4.x.y", "a.mp4x", "b.mp4" })
        kivo::test::put(folder + "/" + name, "x");
    ShareRender::removePartial(folder + "/a.mp4");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList { "a.mp4x", "b.mp4" }));
    ShareRender::removePartial(folder + "/a.mp4"); // nothing left: no error
    ShareRender::removePartial(folder + "/gone/a.mp4");
}

} // namespace
