// Pictures converted ahead of the movie writer, on the caller's thread: the movie they
// make is the movie the writer makes of the images themselves.

#include "platform/media/VideoPicture.h"

#include "MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoPictureData.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>

#include <set>
#include <thread>

using namespace platform::media;

namespace
{

// A picture with detail in every channel: gradients, sharp edges, see-through parts
// and a block that moves with `n`.
QImage busyPicture(int n, QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 20, 90));
    gradient.setColorAt(0.5, QColor(30, 200, 60, 160));
    gradient.setColorAt(1, QColor(10, 40, 240));
    p.fillRect(QRect(QPoint(0, 0), size), gradient);
    p.fillRect((n * 7) % size.width(), size.height() / 3, 13, 17, Qt::white);
    for (int x = 0; x < size.width(); x += 9)
        p.fillRect(x, 0, 1, size.height() / 4, QColor(0, 0, 0, 200));
    p.end();
    return format == image.format() ? image : image.convertToFormat(format);
}

std::unique_ptr<MovieWriter> writerFor(const QString& path, QSize size)
{
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime::invalid();
    settings.sessionStart = MediaTime::zero();
    MovieWriter::VideoTrack video;
    video.width = size.width();
    video.height = size.height();
    video.framesPerSecond = 30;
    video.averageBitRate = 2'000'000;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().message.toStdString());
    return writer ? std::move(*writer) : nullptr;
}

} // namespace

TEST(VideoPicture, AMovieWrittenFromConvertedPicturesIsTheOneWrittenFromTheImages)
{
    struct Case {
        const char* name;
        QSize movie;
        QSize image;
        QImage::Format format;
    };
    const Case cases[] = {
        { "same size", QSize(320, 240), QSize(320, 240), QImage::Format_ARGB32_Premultiplied },
        { "wider image, cropped at the sides", QSize(320, 240), QSize(400, 240), QImage::Format_ARGB32_Premultiplied },
        { "taller image, scaled and cropped", QSize(320, 180), QSize(200, 200), QImage::Format_RGB32 },
        { "odd movie size", QSize(321, 181), QSize(321, 181), QImage::Format_ARGB32 },
        { "another pixel format", QSize(256, 144), QSize(256, 144), QImage::Format_RGB888 },
    };
    const QString folder = kivo::test::freshFolder("pictures");
    for (const Case& c : cases) {
        const QString fromImages = folder + "/images.mov";
        const QString fromPictures = folder + "/pictures.mov";
        QFile::remove(fromImages);
        QFile::remove(fromPictures);
        auto direct = writerFor(fromImages, c.movie);
        auto ahead = writerFor(fromPictures, c.movie);
        ASSERT_TRUE(direct && ahead) << c.name;
        PictureConverter converter(c.movie);
        for (int i = 0; i < 20; ++i) {
            const QImage image = busyPicture(i, c.image, c.format);
            const MediaTime at(i, 30);
            EXPECT_EQ(direct->appendVideo(image, at), MovieWriter::Append::accepted) << c.name;
            const auto picture = converter.convert(image);
            ASSERT_TRUE(picture) << c.name;
            EXPECT_EQ(picture->size(), ahead->videoSize()) << c.name;
            EXPECT_EQ(ahead->appendVideo(*picture, at), MovieWriter::Append::accepted) << c.name;
        }
        ASSERT_TRUE(direct->finish()) << c.name;
        ASSERT_TRUE(ahead->finish()) << c.name;
        const auto expected = media_test::readAllFrames(fromImages);
        const auto made = media_test::readAllFrames(fromPictures);
        ASSERT_EQ(expected.size(), size_t(20)) << c.name;
        ASSERT_EQ(made.size(), expected.size()) << c.name;
        // libx264 on several threads of its own does not make the same bits twice from the
        // same pictures: the frames are compared within its noise, which a converter with
        // other colours, another range or another crop is far beyond.
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].seconds, expected[i].seconds) << c.name << " frame " << i;
            const double difference = media_test::meanDifference(made[i].image, expected[i].image);
            EXPECT_LT(difference, 0.5) << c.name << " frame " << i;
        }
    }
}

TEST(VideoPicture, PicturesTheWriterCannotTakeAreDroppedAndTheMovieGoesOn)
{
    const QString folder = kivo::test::freshFolder("refused");
    auto writer = writerFor(folder + "/movie.mov", QSize(160, 90));
    ASSERT_TRUE(writer);
    PictureConverter other(QSize(320, 180));
    PictureConverter right(QSize(160, 90));
    EXPECT_FALSE(right.convert(QImage()));
    const auto wrongSize = other.convert(busyPicture(0, QSize(320, 180), QImage::Format_ARGB32_Premultiplied));
    ASSERT_TRUE(wrongSize);
    EXPECT_EQ(writer->appendVideo(*wrongSize, MediaTime(0, 30)), MovieWriter::Append::dropped);
    EXPECT_EQ(writer->appendVideo(VideoPicture(), MediaTime(1, 30)), MovieWriter::Append::dropped);
    // Pictures are kept by the writer after the converter made the next ones: each
    // is its own, whatever the converter does after.
    for (int i = 2; i < 8; ++i) {
        const auto picture = right.convert(busyPicture(i, QSize(160, 90), QImage::Format_ARGB32_Premultiplied));
        ASSERT_TRUE(picture);
        EXPECT_EQ(writer->appendVideo(*picture, MediaTime(i, 30)), MovieWriter::Append::accepted);
    }
    ASSERT_TRUE(writer->finish());
    const auto frames = media_test::readAllFrames(folder + "/movie.mov");
    ASSERT_EQ(frames.size(), size_t(6));
    EXPECT_EQ(writer->statistics().videoFramesEncoded, 6);
    // The moving block is where each frame put it.
    for (size_t i = 0; i < frames.size(); ++i) {
        const int x = int((i + 2) * 7 % 160) + 6;
        EXPECT_GT(qGray(frames[i].image.pixel(x, 90 / 3 + 8)), 200) << i;
    }
}

namespace
{

// A picture's planes, row by row, without the padding at the rows' ends.
QByteArray planes(const VideoPicture& picture)
{
    QByteArray bytes;
    const AVFrame* frame = picture.data()->frame();
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? frame->width : frame->width / 2;
        const int h = plane == 0 ? frame->height : frame->height / 2;
        for (int y = 0; y < h; ++y)
            bytes.append(reinterpret_cast<const char*>(frame->data[plane] + y * frame->linesize[plane]), w);
    }
    return bytes;
}

} // namespace

// Converters on threads of their own drawing their pictures' memory from one: every
// picture stays as it was made while the others convert, memory let go of by one is
// taken again by another, and a converter of another size keeps to its own.
TEST(VideoPicture, ConvertersSharingMemoryKeepEachPictureTheirOwn)
{
    const QSize size(160, 90);
    constexpr int kThreads = 3;
    constexpr int kEach = 12;
    PictureConverter alone(size);
    PictureConverter shared(size);
    std::vector<std::vector<VideoPicture>> made(kThreads);
    // Kept to the end, so memory a converter held on its own would stay its own.
    std::vector<std::unique_ptr<PictureConverter>> converters;
    for (int t = 0; t < kThreads; ++t)
        converters.push_back(std::make_unique<PictureConverter>(size, shared));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PictureConverter& own = *converters[t];
            for (int i = 0; i < kEach; ++i) {
                auto picture = own.convert(busyPicture(t * kEach + i, size, QImage::Format_ARGB32_Premultiplied));
                if (picture)
                    made[t].push_back(std::move(*picture));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<const uint8_t*> memory;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(made[t].size(), size_t(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i) {
            const auto expected = alone.convert(busyPicture(t * kEach + i, size, QImage::Format_ARGB32_Premultiplied));
            ASSERT_TRUE(expected);
            EXPECT_EQ(planes(made[t][i]), planes(*expected)) << "thread " << t << " picture " << i;
            EXPECT_TRUE(memory.insert(made[t][i].data()->frame()->data[0]).second) << "memory handed out twice";
        }
    }

    // Every picture let go of: a converter on another thread takes one of their buffers.
    made.clear();
    std::optional<VideoPicture> again;
    std::thread([&] {
        PictureConverter later(size, shared);
        again = later.convert(busyPicture(0, size, QImage::Format_ARGB32_Premultiplied));
    }).join();
    ASSERT_TRUE(again && !again->isNull());
    EXPECT_TRUE(memory.contains(again->data()->frame()->data[0]));

    PictureConverter larger(QSize(320, 180), shared);
    const auto big = larger.convert(busyPicture(1, QSize(320, 180), QImage::Format_ARGB32_Premultiplied));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(320, 180));
    EXPECT_EQ(planes(*big),
        planes(*PictureConverter(QSize(320, 180))
                    .convert(busyPicture(1, QSize(320, 180), QImage::Format_ARGB32_Premultiplied))));
}
