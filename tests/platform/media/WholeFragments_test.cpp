#include "platform/media/WholeFragments.h"

#include "MediaTestSupport.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/MovieBoxes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace platform::media;
using namespace media_test;

namespace
{

// What ffprobe says, at its error level, while it reads every packet of `path`.
QString readErrors(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", { "-v", "error", "-show_packets", path });
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    return QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
}

QString copyOfFixture(const QString& name)
{
    const QString from = QDir(kivo::test::sourceDir()).filePath("tests/platform/media/fixtures/" + name);
    const QString to = QDir(kivo::test::freshFolder()).filePath(name);
    EXPECT_TRUE(QFile::copy(from, to));
    QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// A 5-second fragmented movie with picture and sound, finished whole.
QString wholeMovie()
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("whole.mov");
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    MovieWriter::VideoTrack video;
    video.width = 320;
    video.height = 240;
    video.framesPerSecond = 30;
    video.averageBitRate = 1'000'000;
    settings.tracks = { MovieWriter::AudioTrack { 48000, 1, 128000 }, video };
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer);
    if (!writer)
        return path;
    for (int i = 0; i < 150; ++i) {
        (*writer)->appendVideo(numberedFrame(i % 100, QSize(320, 240)), MediaTime(i, 30));
        const auto sound = tone(int64_t(i) * 1600, 1600, 1, 440, 0.3);
        (*writer)->appendAudio(0, sound.data(), 1600, MediaTime(int64_t(i) * 1600, 48000));
    }
    EXPECT_TRUE((*writer)->finish());
    return path;
}

double lastFrameEnd(const QString& path)
{
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader);
    double end = 0;
    while (reader) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        end = (**frame).seconds + 1.0 / 30;
    }
    return end;
}

} // namespace

// The movie a full disk left behind (its only fragment's media data cut short) is cut
// back to its last whole fragment: here its index alone, which reads without an error
// and claims nothing it does not hold.
TEST(WholeFragments, TheMovieAFullDiskLeftReadsCleanlyOnceCutBack)
{
    const QString path = copyOfFixture("diskfull-cut-fragment.mov");
    ASSERT_TRUE(readErrors(path).contains("Invalid NAL unit size")) << readErrors(path).toStdString();
    auto cut = cutToWholeFragments(path);
    ASSERT_TRUE(cut) << cut.error().message.toStdString();
    EXPECT_EQ(*cut, 1406); // ftyp and moov
    EXPECT_EQ(QFileInfo(path).size(), 1406);
    EXPECT_EQ(readErrors(path), QString());
    const QJsonObject probe = ffprobe(path, { "-show_packets", "-show_format" });
    EXPECT_TRUE(probe["packets"].toArray().isEmpty());
    EXPECT_FALSE(probe["format"].toObject().contains("duration"));
    // Cutting again changes nothing.
    EXPECT_EQ(cutToWholeFragments(path).value_or(-1), 1406);
}

// A movie cut anywhere (within a fragment's header, within its media data, within the
// closing index) loses just the broken part: it decodes without a word and ends on the
// last whole fragment, with a header that claims no more. A whole movie is left as it
// is, and a file that is not a movie is refused and left alone.
TEST(WholeFragments, CutsAtTheLastWholeFragmentWhereverTheFileEnds)
{
    const QString source = wholeMovie();
    const QByteArray whole = kivo::test::contents(source);
    const auto list = kivo::test::movieBoxEnds(whole);
    std::vector<qint64> moofs, mdats;
    for (const auto& [type, end] : list) {
        if (type == "moof")
            moofs.push_back(end);
        if (type == "mdat")
            mdats.push_back(end);
    }
    ASSERT_GE(mdats.size(), 3u) << "three fragments of 2 s";
    ASSERT_EQ(list.back().first, "mfra");

    EXPECT_EQ(cutToWholeFragments(source).value_or(-1), whole.size());
    EXPECT_EQ(kivo::test::contents(source), whole);

    struct Case {
        const char* where;
        qint64 length; // of the damaged file
        qint64 kept; // what the cut keeps
        double end; // where the picture then ends
    };
    const Case cases[] = {
        { "within the second fragment's header", moofs[1] - 20, mdats[0], 2.0 },
        { "within the second fragment's media data", mdats[1] - 1000, mdats[0], 2.0 },
        { "right after the second fragment's header", moofs[1], mdats[0], 2.0 },
        { "within the closing index", whole.size() - 10, mdats.back(), 5.0 },
        { "within the index itself", 300, 20, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QString path = QDir(kivo::test::freshFolder()).filePath("damaged.mov");
        kivo::test::put(path, whole.left(c.length));
        auto cut = cutToWholeFragments(path);
        ASSERT_TRUE(cut) << cut.error().message.toStdString();
        EXPECT_EQ(*cut, c.kept);
        EXPECT_EQ(QFileInfo(path).size(), c.kept);
        if (c.end == 0)
            continue;
        EXPECT_EQ(decodeErrors(path), QString());
        EXPECT_NEAR(lastFrameEnd(path), c.end, 1e-6);
        const QJsonObject probe = ffprobe(path, { "-show_format" });
        EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), c.end, 0.05);
    }

    const QString notAMovie = QDir(kivo::test::freshFolder()).filePath("notes.txt");
    kivo::test::put(notAMovie, "Someone's notes, long enough to look like a box or two.");
    auto refused = cutToWholeFragments(notAMovie);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, MediaError::Reason::unreadable);
    EXPECT_EQ(kivo::test::contents(notAMovie), "Someone's notes, long enough to look like a box or two.");
}

// A movie cut inside its last fragment is read up to the last whole one, without an
// error and without changing the file: its length, its pictures and its sound end there,
// and the probe says how much was left unread. A whole movie reads as it is.
TEST(WholeFragments, AMovieCutInsideItsLastFragmentReadsToTheLastWholeOneAndStaysAsItIs)
{
    const QString source = wholeMovie();
    const QByteArray whole = kivo::test::contents(source);
    std::vector<qint64> mdats;
    for (const auto& [type, end] : kivo::test::movieBoxEnds(whole))
        if (type == "mdat")
            mdats.push_back(end);
    ASSERT_GE(mdats.size(), 3u);
    const auto probedWhole = probeMovie(source);
    ASSERT_TRUE(probedWhole);
    EXPECT_EQ(probedWhole->damagedTailBytes, 0);

    const QString path = QDir(kivo::test::freshFolder()).filePath("cut.mov");
    const QByteArray cut = whole.left(mdats[2] - 1000);
    kivo::test::put(path, cut);
    EXPECT_EQ(measureWholeFragments(path).value_or(WholeExtent {}), (WholeExtent { mdats[1], cut.size() }));
    const auto probed = probeMovie(path);
    ASSERT_TRUE(probed) << probed.error().message.toStdString();
    EXPECT_EQ(probed->damagedTailBytes, cut.size() - mdats[1]);
    EXPECT_NEAR(probed->durationSeconds, 4.0, 0.05);
    EXPECT_NEAR(lastFrameEnd(path), 4.0, 1e-6);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->info().damagedTailBytes, cut.size() - mdats[1]);
    const auto sound = (*reader)->readAudio(0, MovieReader::AudioFormat {});
    ASSERT_TRUE(sound) << sound.error().message.toStdString();
    EXPECT_NEAR(double(sound->frameCount()) / sound->sampleRate, 4.0, 0.05);
    EXPECT_EQ(kivo::test::contents(path), cut);
}

// FFmpeg's own complaints about a damaged movie go to the log's debug lines, never to
// standard error.
TEST(WholeFragments, TheLibrarysOwnMessagesStayOffStandardError)
{
    // The full disk's movie with its cut fragment filled up with zeros: whole to the
    // reader, which reads it, and damaged to the decoder, which complains.
    const QString path = copyOfFixture("diskfull-cut-fragment.mov");
    const auto list = kivo::test::movieBoxEnds(kivo::test::contents(path));
    ASSERT_FALSE(list.empty());
    ASSERT_TRUE(QFile::resize(path, list.back().second));
    ASSERT_EQ(list.back().first, "mdat");
    ASSERT_FALSE(measureWholeFragments(path).value_or(WholeExtent {}).isCut());
    platform::log::Capture log;
    kivo::test::StandardErrorCapture errors;
    ASSERT_TRUE(errors.capturing());
    int frames = 0;
    if (auto reader = MovieReader::open(path)) {
        for (;;) {
            auto frame = (*reader)->nextVideoFrame();
            if (!frame || !*frame)
                break;
            ++frames;
        }
    }
    const QByteArray said = errors.said();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(said, QByteArray());
    EXPECT_FALSE(log.lines().filter("partial file").isEmpty() && log.lines().filter("NAL").isEmpty())
        << log.lines().join('\n').toStdString();
}
