// Whole export renders into a partial file: the checks before anything is opened, the
// sound sources, the sinks and what is left behind after a failure or a stop.

#include "platform/log/Log.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "share/FrameSink.h"
#include "share/ShareFrameLoop.h"
#include "share/ShareRenderRun.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>

namespace
{

using platform::media::MediaTime;
using platform::media::MovieWriter;
using ShareRender::Failure;

const QSize kSize(64, 36);

// Where the white bar of the drawing starts, on the picture's last rows; -1 without one.
int barAt(const QImage& image)
{
    const int y = image.height() - 4;
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 200)
            return x;
    return -1;
}

// The recording's own sound, as the export mixes it for a plan without voiceovers.
ShareRender::Audio recordingSound(const ShareRender::Job& job)
{
    ShareRender::Audio audio;
    audio.plan = ShareAudioPlan(job.plan, job.rawDuration, {}, true, 48000);
    audio.kivoSoundURL = job.movieURL;
    return audio;
}

// A 2 s recording at 30 fps with a steady tone, or without sound or without picture.
QString recording(const QString& folder, const QString& name, bool picture = true, bool sound = true)
{
    const QString path = folder + "/" + name;
    if (!picture) {
        EXPECT_EQ(kivo::test::runProgram("ffmpeg",
                      { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a",
                          "aac", path }),
            0);
        return path;
    }
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.sessionStart = MediaTime::zero();
    settings.tracks.push_back(MovieWriter::VideoTrack { kSize.width(), kSize.height(), 30 });
    if (sound)
        settings.tracks.push_back(MovieWriter::AudioTrack { 48000, 2, 128000 });
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer);
    if (!writer)
        return path;
    for (int i = 0; i < 60; ++i)
        (*writer)->appendVideo(media_test::numberedFrame(i, kSize), MediaTime(i, 30));
    if (sound) {
        const auto tone = media_test::tone(0, 2 * 48000, 2, 440, 0.3);
        (*writer)->appendAudio(0, tone.data(), 2 * 48000, MediaTime::zero());
    }
    EXPECT_TRUE((*writer)->finish());
    return path;
}

struct Export {
    QString folder;
    ShareRender::Job job;
    ShareRender::StopFlag stop;
    int drawn = 0;
    int drawnWithCamera = 0;

    explicit Export(const QString& name, ShareRender::Output output = ShareRender::Output::video(400000))
        : folder(kivo::test::freshFolder(name))
    {
        job.movieURL = recording(folder, "kivo.mov");
        job.rawDuration = 2.0;
        job.canvas = QSizeF(kSize);
        job.fps = output == ShareRender::Output::gif() ? 12 : 30;
        job.output = output;
        job.partialURL
            = folder + "/.kivo-partial-1234abcd-Kivo." + (output == ShareRender::Output::gif() ? "gif" : "mp4");
        job.draw = [this](const std::optional<QImage>& screen, double, const std::optional<QImage>& camera) {
            ++drawn;
            if (camera)
                ++drawnWithCamera;
            return screen ? screen->scaled(kSize) : QImage();
        };
    }

    ShareRender::Result render() { return ShareRender::render(job, stop, {}); }

    Failure failure()
    {
        try {
            render();
        } catch (const Failure& failure) {
            return failure;
        }
        ADD_FAILURE() << "the export did not fail";
        return Failure::writer("");
    }

    // What is in the folder besides the recording and its sound files.
    QStringList leftovers() const
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeIf([](const QString& n) { return !n.startsWith(".kivo-partial-"); });
        return names;
    }
};

TEST(ShareRenderRun, WritesAMovieWithTheKivoSoundAndAVoiceover)
{
    Export e("movie");
    const QString voice = e.folder + "/voice.caf";
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=0.5", "-ac", "1",
                      "-c:a", "pcm_s16le", voice }),
        0);
    const QString silentVoice = recording(e.folder, "silent.mov", true, false);
    ShareRender::Audio audio;
    audio.plan = ShareAudioPlan(e.job.plan, 2.0, { { 0.5, 0.5, 0.3 }, { 1.0, 0.5, 0.3 } }, true, 48000);
    audio.kivoSoundURL = e.job.movieURL;
    audio.voiceovers = { { 0, { voice, "Voiceover 1" } }, { 1, { silentVoice, "Voiceover 2" } } };
    e.job.audio = audio;
    // The camera movie was deleted: the export goes on without one.
    e.job.camera = ShareRender::Camera { e.folder + "/camera.mov", 0 };

    const ShareRender::Result result = e.render();
    EXPECT_EQ(result, (ShareRender::Result { 60, 2.0, true }));
    EXPECT_EQ(e.drawn, 60);
    EXPECT_EQ(e.drawnWithCamera, 0);

    const QJsonArray streams = media_test::ffprobe(e.job.partialURL, { "-show_streams" })["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(streams[0]["width"].toInt(), kSize.width());
    EXPECT_EQ(streams[1]["codec_name"].toString(), "aac");
    EXPECT_NEAR(streams[1]["duration"].toString().toDouble(), 2.0, 0.05);
    EXPECT_EQ(e.leftovers(), QStringList { QFileInfo(e.job.partialURL).fileName() });
}

TEST(ShareRenderRun, ExportsAFixtureKivoAsAMovieAndAGif)
{
    kivo::test::FixtureKivo fixture;
    fixture.size = QSize(320, 180);
    fixture.seconds = 2;
    const QString folder = kivo::test::freshFolder("fixture");
    auto raw = fixture.make(folder);
    ASSERT_TRUE(raw) << raw.error().toStdString();

    for (const auto output : { ShareRender::Output::video(1000000), ShareRender::Output::gif() }) {
        const bool gif = output == ShareRender::Output::gif();
        ShareRender::Job job;
        job.movieURL = raw->movieURL;
        job.rawDuration = raw->duration;
        job.canvas = gif ? QSizeF(384, 216) : QSizeF(640, 360);
        job.fps = gif ? 12 : 60;
        job.output = output;
        job.partialURL = folder + (gif ? "/.kivo-partial-0000aaaa-Fixture.gif" : "/.kivo-partial-0000aaaa-Fixture.mp4");
        // Drawn as the stage would, at the canvas size: here the recording scaled to fill it.
        job.draw = [&job](const std::optional<QImage>& screen, double, const std::optional<QImage>&) {
            QImage frame(job.canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
            QPainter(&frame).drawImage(QRectF(QPointF(0, 0), job.canvas), *screen);
            return frame;
        };
        if (!gif)
            job.audio = recordingSound(job);
        ShareRender::StopFlag stop;
        const ShareRender::Result result = ShareRender::render(job, stop, {});
        const int expected = ShareRender::expectedFrames(job.plan, job.rawDuration, 30, job.fps);
        EXPECT_EQ(expected, gif ? 24 : 118); // the movie lasts from its first frame to its last, 59/30 s
        EXPECT_EQ(result.frames, expected);
        EXPECT_EQ(result.hasSound, !gif);

        const QJsonArray streams = media_test::ffprobe(job.partialURL, { "-show_streams" })["streams"].toArray();
        ASSERT_EQ(streams.size(), gif ? 1 : 2);
        EXPECT_EQ(streams[0]["codec_name"].toString(), gif ? "gif" : "h264");
        EXPECT_EQ(streams[0]["width"].toInt(), int(job.canvas.width()));
        EXPECT_EQ(streams[0]["height"].toInt(), int(job.canvas.height()));
        if (!gif) {
            EXPECT_EQ(streams[0]["profile"].toString(), "High");
            EXPECT_EQ(streams[0]["nb_frames"].toString(), QString::number(expected));
            EXPECT_NEAR(
                streams[1]["duration"].toString().toDouble(), streams[0]["duration"].toString().toDouble(), 0.05);
            // The second second starts with the recording's frame 30.
            const QString png = folder + "/second.png";
            ASSERT_EQ(kivo::test::runProgram(
                          "ffmpeg", { "-v", "error", "-y", "-ss", "1.0", "-i", job.partialURL, "-frames:v", "1", png }),
                0);
            EXPECT_EQ(kivo::test::FixtureKivo::frameNumber(QImage(png).scaled(fixture.size)), 30);
        }
    }
}

// Frames drawn on several threads at once, each thread with a draw of its own that
// paints over one canvas of its own, make the movie and the GIF that one draw makes
// frame by frame: the same pictures at the same times, with the same sound.
TEST(ShareRenderRun, DrawsOnSeveralThreadsTheExportItDrawsOnOne)
{
    kivo::test::FixtureKivo fixture;
    fixture.size = QSize(320, 180);
    fixture.seconds = 2;
    const QString folder = kivo::test::freshFolder("threads");
    auto raw = fixture.make(folder);
    ASSERT_TRUE(raw) << raw.error().toStdString();

    // The recording scaled into a canvas reused from frame to frame, with a bar that
    // moves with the raw time, so a frame handed on too early or drawn for another time
    // shows.
    const auto makeDraw = [](QSize canvas) {
        return [canvas]() -> ShareRender::Draw {
            return [canvas, own = QImage()](
                       const std::optional<QImage>& screen, double raw, const std::optional<QImage>&) mutable {
                if (own.isNull())
                    own = QImage(canvas, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&own);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(canvas)), *screen);
                painter.fillRect(QRectF(raw * 300, 0, 40, canvas.height()), Qt::white);
                return own;
            };
        };
    };
    // Clips out of order (two passes over the recording) and a sped-up stretch, so
    // frames are dropped and held.
    EditPlan plan;
    plan.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 1.0, 1.9 },
        KivoClip { QUuid::createUuid(), 0.1, 0.8 } };
    plan.skips = { SkipDecision { IdleSpan { 0.3, 0.7 }, false, 3 } };

    for (const auto output : { ShareRender::Output::video(1000000), ShareRender::Output::gif() }) {
        const bool gif = output == ShareRender::Output::gif();
        std::vector<std::vector<platform::media::MovieReader::VideoFrame>> movies;
        std::vector<QByteArray> files;
        std::vector<ShareRender::Result> results;
        for (const bool threads : { false, true }) {
            ShareRender::Job job;
            job.movieURL = raw->movieURL;
            job.rawDuration = raw->duration;
            job.plan = plan;
            job.canvas = gif ? QSizeF(384, 216) : QSizeF(640, 360);
            job.fps = gif ? 12 : 60;
            job.output = output;
            job.partialURL = folder + (threads ? "/.kivo-partial-0000bbbb-" : "/.kivo-partial-0000aaaa-")
                + (gif ? "Fixture.gif" : "Fixture.mp4");
            if (threads)
                job.makeDraw = makeDraw(job.canvas.toSize());
            else
                job.draw = makeDraw(job.canvas.toSize())();
            if (!gif)
                job.audio = recordingSound(job);
            ShareRender::StopFlag stop;
            results.push_back(ShareRender::render(job, stop, {}));
            EXPECT_EQ(media_test::decodeErrors(job.partialURL), QString());
            // The movie reader takes no GIF: the two are compared byte for byte.
            if (gif)
                files.push_back(kivo::test::contents(job.partialURL));
            else
                movies.push_back(media_test::readAllFrames(job.partialURL));
        }
        EXPECT_EQ(results[1], results[0]) << (gif ? "gif" : "mp4");
        if (gif) {
            EXPECT_GT(files[0].size(), 1000);
            EXPECT_TRUE(files[1] == files[0]);
            continue;
        }
        // libx264 on several threads of its own does not make the same bits twice from the
        // same pictures, so the movies are compared by what they show: the bar where the
        // same raw time put it, and the rest within the encoder's noise.
        ASSERT_EQ(movies[1].size(), movies[0].size());
        EXPECT_GT(movies[0].size(), size_t(10));
        for (size_t i = 0; i < movies[0].size(); ++i) {
            EXPECT_EQ(movies[1][i].seconds, movies[0][i].seconds) << i;
            EXPECT_EQ(barAt(movies[1][i].image), barAt(movies[0][i].image)) << "frame " << i;
            EXPECT_LT(media_test::meanDifference(movies[1][i].image, movies[0][i].image), 1.0) << "frame " << i;
        }
    }
}

TEST(ShareRenderRun, WritesAGifThroughTheFuture)
{
    Export e("gif", ShareRender::Output::gif());
    auto stop = std::make_shared<ShareRender::StopFlag>();
    std::vector<ShareRender::Progress> reports;
    QFuture<ShareRender::Outcome> future
        = ShareRender::run(e.job, stop, [&](const ShareRender::Progress& p) { reports.push_back(p); });
    future.waitForFinished();
    const ShareRender::Outcome outcome = future.result();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().errorDescription().toStdString();
    EXPECT_EQ(outcome->frames, 24);
    EXPECT_NEAR(outcome->outputDuration, 58 / 30.0 + 1 / 12.0, 1e-9); // the last frame keeps its own time
    EXPECT_FALSE(outcome->hasSound);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().finishing);
    EXPECT_EQ(media_test::ffprobe(e.job.partialURL, { "-show_streams" })["streams"][0]["codec_name"].toString(), "gif");
}

TEST(ShareRenderRun, AnEditOfAFifthOfASecondIsTheShortest)
{
    Export shortest("shortest", ShareRender::Output::gif());
    shortest.job.plan.trimOut = 0.2;
    EXPECT_NO_THROW(shortest.render());

    Export tooShort("tooShort", ShareRender::Output::gif());
    tooShort.job.plan.trimOut = 0.19;
    EXPECT_EQ(tooShort.failure(), Failure::emptyEdit());
    EXPECT_TRUE(tooShort.leftovers().isEmpty());
}

TEST(ShareRenderRun, EveryFailureLeavesNoPartialFile)
{
    struct Case {
        const char* name;
        std::function<void(Export&)> spoil;
        std::function<bool(const Failure&)> expected;
    };
    const Case cases[] = {
        { "empty size", [](Export& e) { e.job.canvas = QSizeF(1.5, 36); },
            [](const Failure& f) { return f == Failure::writer("the picked size is empty"); } },
        { "no picture", [](Export& e) { e.job.movieURL = recording(e.folder, "sound.m4a", false); },
            [](const Failure& f) { return f == Failure::unreadable("sound.m4a has no picture in it"); } },
        { "voiceover missing",
            [](Export& e) {
                ShareRender::Audio audio;
                audio.plan = ShareAudioPlan(e.job.plan, 2.0, { { 0.5, 0.5, 0.3 } }, true, 48000);
                audio.voiceovers = { { 0, { e.folder + "/gone.caf", "Voiceover 1" } } };
                e.job.audio = audio;
            },
            [](const Failure& f) {
                return f.kind() == Failure::Kind::unreadable && f.text().startsWith("Voiceover 1 could not be read (");
            } },
        { "stopped",
            [](Export& e) {
                auto draw = e.job.draw;
                e.job.draw = [&e, draw](const std::optional<QImage>& s, double r, const std::optional<QImage>& c) {
                    if (e.drawn == 10)
                        e.stop.stop();
                    return draw(s, r, c);
                };
            },
            [](const Failure& f) { return f.errorDescription() == "Stopped. Nothing was saved."; } },
        { "a picture the sink cannot take",
            [](Export& e) {
                e.job.draw
                    = [](const std::optional<QImage>&, double, const std::optional<QImage>&) { return QImage(); };
            },
            [](const Failure& f) { return f.kind() == Failure::Kind::writer; } },
        { "a picture the sink cannot take, drawn on several threads",
            [](Export& e) {
                e.job.makeDraw = [] {
                    return [](const std::optional<QImage>&, double, const std::optional<QImage>&) { return QImage(); };
                };
            },
            [](const Failure& f) { return f.kind() == Failure::Kind::writer; } },
        { "a drawing thread that fails",
            [](Export& e) {
                e.job.makeDraw = [] {
                    return [](const std::optional<QImage>& s, double raw, const std::optional<QImage>&) -> QImage {
                        if (raw > 1)
                            throw Failure::writer("the drawing failed");
                        return s->scaled(kSize);
                    };
                };
            },
            [](const Failure& f) { return f == Failure::writer("the drawing failed"); } },
        { "a drawing thread that cannot start",
            [](Export& e) { e.job.makeDraw = []() -> ShareRender::Draw { throw Failure::writer("no drawing"); }; },
            [](const Failure& f) { return f == Failure::writer("no drawing"); } },
        { "stopped while drawing on several threads",
            [](Export& e) {
                e.job.makeDraw = [&e] {
                    return [&e](const std::optional<QImage>& s, double raw, const std::optional<QImage>&) {
                        if (raw > 1)
                            e.stop.stop();
                        return s->scaled(kSize);
                    };
                };
            },
            [](const Failure& f) { return f.errorDescription() == "Stopped. Nothing was saved."; } },
    };
    for (const Case& c : cases) {
        for (const auto output : { ShareRender::Output::video(400000), ShareRender::Output::gif() }) {
            Export e(QString("fail-") + c.name, output);
            // A partial file from an earlier attempt, and one of its companions.
            kivo::test::put(e.job.partialURL, "old");
            kivo::test::put(e.job.partialURL + ".tmp", "old");
            c.spoil(e);
            const Failure failure = e.failure();
            EXPECT_TRUE(c.expected(failure)) << c.name << ": " << failure.errorDescription().toStdString();
            EXPECT_TRUE(e.leftovers().isEmpty()) << c.name << ": " << e.leftovers().join(' ').toStdString();
        }
    }
}

} // namespace
