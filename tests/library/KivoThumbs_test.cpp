#include "library/KivoThumbs.h"
#include "library/KivoThumbsWriter.h"

#include "library/folders/KivosFolderPause.h"
#include "platform/defaults/Defaults.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/files/Files.h"
#include "platform/image/Heic.h"
#include "platform/log/Log.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <random>
#include <sys/statvfs.h>
#include <mutex>
#include <thread>

namespace
{

// A real movie of `seconds` of the test pattern.
QString recordMovie(const QString& folder, const QString& name, double seconds)
{
    const QString path = folder + u'/' + name;
    const int code = kivo::test::runProgram("ffmpeg",
        { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", QString::number(seconds, 'f', 2),
            "-pix_fmt", "yuv420p", "-c:v", "libx264", path });
    EXPECT_EQ(code, 0);
    return path;
}

QList<QImage> shades(int count)
{
    QList<QImage> images;
    for (int i = 0; i < count; ++i) {
        QImage image(KivoThumbs::width, 270, QImage::Format_RGBA8888);
        image.fill(QColor(i * 10, 255 - i * 10, 128));
        images.append(image);
    }
    return images;
}

// Pictures of noise: they encode large, as a busy desktop does.
QList<QImage> noise(int count)
{
    std::mt19937 random(7);
    QList<QImage> images;
    for (int i = 0; i < count; ++i) {
        QImage image(KivoThumbs::width, 270, QImage::Format_RGBA8888);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random() | 0xff000000u;
        }
        images.append(image);
    }
    return images;
}

QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter("partial");
}

} // namespace

TEST(KivoThumbs, TimesSpreadThroughTheEditedKivo)
{
    EditPlan plan;
    const KivoThumbs::Times none = KivoThumbs::times(plan, 0);
    EXPECT_EQ(none.poster, 0);
    EXPECT_EQ(none.strip, QList<double>(24, 0.0));
    EXPECT_EQ(KivoThumbs::times(plan, std::nan("")).strip.size(), 24);

    const KivoThumbs::Times whole = KivoThumbs::times(plan, 48);
    ASSERT_EQ(whole.strip.size(), 24);
    EXPECT_DOUBLE_EQ(whole.strip.first(), 1.0);
    EXPECT_DOUBLE_EQ(whole.strip.last(), 47.0);
    EXPECT_DOUBLE_EQ(whole.poster, 0.45 * 48);

    plan.trimIn = 24; // the first half is trimmed away
    const KivoThumbs::Times trimmed = KivoThumbs::times(plan, 48);
    EXPECT_DOUBLE_EQ(trimmed.strip.first(), 24.5);
    EXPECT_DOUBLE_EQ(trimmed.poster, 24 + 0.45 * 24);

    KivoLook look;
    look.shape = KivoLook::Shape::vertical;
    EXPECT_EQ(KivoThumbs::canvas(look), QSize(480, 852));
    look.shape = KivoLook::Shape::square;
    EXPECT_EQ(KivoThumbs::canvas(look), QSize(480, 480));
    look.shape = KivoLook::Shape::landscape;
    EXPECT_EQ(KivoThumbs::canvas(look), QSize(480, 270));
}

TEST(KivoThumbs, StoresAndReadsAMultiImageHeic)
{
    ASSERT_TRUE(platform::image::canWriteHeic()) << "Debian's libheif encodes HEVC through x265";
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk 2025.01.31.mov";
    const auto stored = KivoThumbs::store(shades(25), movie);
    ASSERT_TRUE(stored) << stored.error().sentence.toStdString();
    EXPECT_EQ(*stored, folder + "/Talk 2025.01.31.thumbs.heic");
    EXPECT_TRUE(leftovers(folder).isEmpty());

    const auto thumbs = KivoThumbs::read(movie);
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(thumbs->poster.size(), QSize(480, 270));
    ASSERT_EQ(thumbs->strip.size(), 24);
    // Lossy, but each picture keeps its own colour.
    const QColor last = thumbs->strip.last().pixelColor(240, 135);
    EXPECT_NEAR(last.red(), 240, 12);
    EXPECT_NEAR(last.green(), 15, 12);

    // A second store replaces the file whole.
    ASSERT_TRUE(KivoThumbs::store(shades(1), movie));
    EXPECT_TRUE(KivoThumbs::read(movie)->strip.isEmpty());

    kivo::test::put(folder + "/Junk.thumbs.heic", "not an image");
    EXPECT_FALSE(KivoThumbs::read(folder + "/Junk.mov"));
    EXPECT_FALSE(KivoThumbs::read(folder + "/Missing.mov"));
}

TEST(KivoThumbs, AFailedStoreLeavesNothingBehind)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk.mov";
    const auto empty = KivoThumbs::store({}, movie);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().sentence,
        "Thumbnails for Talk.mov could not be written: this computer cannot write HEIC images here (" + folder
            + "). The kivo itself is untouched.");
    {
        // A folder that refuses the file is named with its own answer, not blamed on the encoder.
        const platform::files::FailWrites refuse(folder, EROFS);
        const auto refused = KivoThumbs::store(shades(2), movie);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().sentence.startsWith("Thumbnails for Talk.mov could not be written. Could not write "
                                                        + folder + "/Talk.thumbs.heic.partial-"))
            << refused.error().sentence.toStdString();
        EXPECT_TRUE(refused.error().sentence.endsWith(": Read-only file system. The kivo itself is untouched."))
            << refused.error().sentence.toStdString();
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A disk that fills while the file is written: the store says so, the thumbnails
// there before stay whole, and nothing cut short takes their name.
TEST(KivoThumbs, AFullDiskKeepsTheOldThumbnailsWhole)
{
    ASSERT_TRUE(platform::image::canWriteHeic());
    kivo::test::SmallDisk disk(QStringLiteral("thumbs-disk"), 3 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString movie = disk.path() + "/Talk.mov";
    ASSERT_TRUE(KivoThumbs::store(shades(25), movie));
    const QByteArray before = kivo::test::contents(KivoThumbs::path(movie));
    const auto bigger = platform::image::encodeHeic(noise(25), KivoThumbs::quality);
    ASSERT_TRUE(bigger);
    struct statvfs room {
    };
    ASSERT_EQ(::statvfs(QFile::encodeName(disk.path()).constData(), &room), 0);
    const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
    // Room for a third of the new file.
    const qint64 keep = bigger->size() / 3;
    ASSERT_GT(free, keep);
    {
        QFile filler(disk.path() + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray(free - keep, 'f')), free - keep);
    }

    const auto stored = KivoThumbs::store(noise(25), movie);
    ASSERT_FALSE(stored) << "a cut file was taken for drawn";
    EXPECT_EQ(stored.error().sentence,
        "Thumbnails for Talk.mov could not be written. Check there is free space in " + disk.path()
            + ". The kivo itself is untouched.");
    EXPECT_EQ(kivo::test::contents(KivoThumbs::path(movie)), before);
    EXPECT_TRUE(leftovers(disk.path()).isEmpty()) << leftovers(disk.path()).join(", ").toStdString();
    const auto thumbs = KivoThumbs::read(movie);
    ASSERT_TRUE(thumbs);
    EXPECT_FALSE(thumbs->damaged);
    EXPECT_EQ(thumbs->strip.size(), 24);
}

// A file cut short by an older version reads as damaged and is drawn again.
TEST(KivoThumbs, ACutFileIsStale)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk.mov";
    ASSERT_TRUE(KivoThumbs::store(noise(25), movie));
    // Edits older than the thumbnails: only the cut can make them stale.
    kivo::test::put(folder + "/Talk.edits.json", "{}");
    QFile edits(folder + "/Talk.edits.json");
    ASSERT_TRUE(edits.open(QIODevice::ReadWrite));
    ASSERT_TRUE(edits.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100), QFileDevice::FileModificationTime));
    EXPECT_FALSE(KivoThumbs::isStale(movie));

    const QByteArray whole = kivo::test::contents(KivoThumbs::path(movie));
    for (const double kept : { 0.9, 0.5, 0.02 }) {
        QFile thumbs(KivoThumbs::path(movie));
        ASSERT_TRUE(thumbs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        thumbs.write(whole.left(qsizetype(double(whole.size()) * kept)));
        thumbs.close();
        const auto read = KivoThumbs::read(movie);
        EXPECT_TRUE(!read || read->damaged) << kept;
        EXPECT_TRUE(KivoThumbs::isStale(movie)) << kept;
    }
}

TEST(KivoThumbs, StaleWhenMissingOrOlderThanTheEdits)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk.mov";
    const QString thumbs = folder + "/Talk.thumbs.heic";
    const QString edits = folder + "/Talk.edits.json";
    // One "now" for every file, so two files set the same seconds ago have the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto at = [&now](const QString& path, int secondsAgo) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    EXPECT_TRUE(KivoThumbs::isStale(movie));
    ASSERT_TRUE(KivoThumbs::store(shades(2), movie));
    EXPECT_FALSE(KivoThumbs::isStale(movie)); // no edits: never stale
    kivo::test::put(edits, "{}");
    at(thumbs, 100);
    at(edits, 50);
    EXPECT_TRUE(KivoThumbs::isStale(movie));
    at(edits, 100);
    EXPECT_FALSE(KivoThumbs::isStale(movie));
}

TEST(KivoThumbs, DrawsFromARealRecording)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = recordMovie(folder, "Talk.mov", 2);
    KivoEdits edits;
    const auto images = KivoThumbs::draw(movie, edits, std::nullopt, false);
    ASSERT_TRUE(images) << images.error().sentence.toStdString();
    ASSERT_EQ(images->size(), 25);
    for (const QImage& image : *images)
        EXPECT_EQ(image.size(), QSize(480, 270));
    // The strip moves through the recording: the test pattern's counter changes.
    EXPECT_NE(images->at(1), images->at(24));

    const auto poster = KivoThumbs::poster(movie, edits, std::nullopt);
    ASSERT_TRUE(poster);
    EXPECT_EQ(*poster, images->first());
    if (qEnvironmentVariableIsSet("KIVO_KEEP_THUMB"))
        poster->save(qEnvironmentVariable("KIVO_KEEP_THUMB"));

    // Dressed in the look: its backdrop shows round the card, where the plain fit of
    // the same frame is its own picture edge to edge.
    const auto plain = KivoThumbs::poster(movie, edits, std::nullopt, KivoThumbs::Stage::plain());
    ASSERT_TRUE(plain);
    EXPECT_NE(poster->pixelColor(4, 4), plain->pixelColor(4, 4));
    EXPECT_NE(*poster, *plain);

    const auto missing = KivoThumbs::draw(folder + "/Gone.mov", edits, std::nullopt, true);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().sentence.startsWith(
        "Thumbnails for Gone.mov could not be drawn: the recording could not be read ("));
    EXPECT_TRUE(missing.error().sentence.endsWith("). The kivo itself is untouched."));
}

TEST(KivoThumbs, AFrameThatCannotBeReadIsNamedByTheAppsClock)
{
    // Whole seconds, the fraction dropped, as the app shows every length.
    const struct {
        double seconds;
        const char* clock;
    } cases[] = { { 0, "0:00" }, { 31.5, "0:31" }, { 59.9, "0:59" }, { 61, "1:01" }, { 3725.2, "1:02:05" } };
    for (const auto& c : cases)
        EXPECT_EQ(KivoThumbs::unreadableFrame("/k/Talk.mov", c.seconds, "end of file").sentence,
            QStringLiteral("Thumbnails for Talk.mov could not be drawn: a frame at %1 could not be read (end of file). "
                           "The kivo itself is untouched.")
                .arg(QLatin1String(c.clock)))
            << c.seconds;
}

TEST(KivoThumbsWriter, OneDrawingPerMovieWithTheNewestEdits)
{
    std::mutex mutex;
    std::atomic<bool> release { false };
    QList<double> drawnTrims;
    std::atomic<int> calls { 0 };
    QStringList landedIds;
    KivoThumbsWriter writer(
        [&](const QString& movie, const KivoEdits& edits,
            const std::optional<QString>&) -> std::expected<QString, KivoThumbs::Failure> {
            const int call = ++calls;
            while (call == 1 && !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            drawnTrims.append(edits.plan.trimIn.value_or(0));
            if (call == 1)
                return std::unexpected(KivoThumbs::Failure { "first failed" });
            return KivoThumbs::path(movie);
        },
        [] { return std::optional<QString>(); }, [&](const QString& id) { landedIds.append(id); });

    platform::log::Capture log;
    const QString folder = kivo::test::freshFolder();
    KivoEdits edits;
    writer.refresh(folder + "/Talk.mov", edits, "the plan landed at Stop");
    for (double trim : { 1.0, 2.0, 3.0 }) {
        edits.plan.trimIn = trim;
        writer.refresh(folder + "/./Talk.mov", edits, "the editor closed after an edit");
    }
    release = true;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return writer.landed().value("Talk") == 1; }));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(drawnTrims, (QList<double> { 0.0, 3.0 }));
    EXPECT_TRUE(writer.failures().isEmpty());
    EXPECT_EQ(landedIds, QStringList { "Talk" });
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Kivo thumbnails: drawing Talk (the plan landed at Stop)");
    EXPECT_EQ(lines[1], "Kivo thumbnails: first failed");
    EXPECT_EQ(lines[2], "Kivo thumbnails: drawing Talk (an edit arrived while drawing)");
    EXPECT_TRUE(lines[3].startsWith("Kivo thumbnails: Talk drawn in ")) << lines[3].toStdString();
}

TEST(KivoThumbsWriter, WaitsWhileTheFolderIsMoved)
{
    std::atomic<int> calls { 0 };
    KivoThumbsWriter writer(
        [&](const QString& movie, const KivoEdits&,
            const std::optional<QString>&) -> std::expected<QString, KivoThumbs::Failure> {
            ++calls;
            return KivoThumbs::path(movie);
        },
        [] { return std::optional<QString>(); }, [](const QString&) {});
    {
        const KivosFolderPause::Hold pause;
        writer.refresh("/k/Talk.mov", {}, "its thumbnails were missing or older than its edit");
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0);
    }
    ASSERT_TRUE(kivo::test::waitUntil([&] { return writer.landed().value("Talk") == 1; }));
    EXPECT_EQ(calls, 1);
}

// A drawing under way when the move begins is not written into the moving folder, nor
// said to have failed: it is drawn again once the move is over.
TEST(KivoThumbsWriter, ADrawingThatEndsDuringTheMoveWaitsForIt)
{
    const QString movie = kivo::test::freshFolder() + "/Talk.mov";
    std::atomic<bool> held { false };
    std::atomic<bool> refused { false };
    std::atomic<int> calls { 0 };
    KivoThumbsWriter writer(
        [&](const QString& movie, const KivoEdits&,
            const std::optional<QString>&) -> std::expected<QString, KivoThumbs::Failure> {
            ++calls;
            while (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto stored = KivoThumbs::store(shades(1), movie);
            if (!stored && stored.error().folderMoving)
                refused = true;
            return stored;
        },
        [] { return std::optional<QString>(); }, [](const QString&) {});
    int failuresSaid = 0;
    QObject::connect(&writer, &KivoThumbsWriter::failuresChanged, [&] { ++failuresSaid; });
    writer.refresh(movie, {}, "the plan landed at Stop");
    ASSERT_TRUE(kivo::test::waitUntil([&] { return calls == 1; }));
    {
        const KivosFolderPause::Hold pause;
        held = true;
        ASSERT_TRUE(kivo::test::waitUntil([&] { return refused.load(); }));
        EXPECT_FALSE(QFileInfo::exists(KivoThumbs::path(movie)));
        EXPECT_TRUE(leftovers(QFileInfo(movie).absolutePath()).isEmpty());
    }
    ASSERT_TRUE(kivo::test::waitUntil([&] { return writer.landed().value("Talk") == 1; }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(QFileInfo::exists(KivoThumbs::path(movie)));
    EXPECT_EQ(failuresSaid, 0);
    EXPECT_TRUE(writer.failures().isEmpty());
}

// The app's own writer finds the desktop picture as staging does, so a desk look's
// thumbnails show it round the card rather than the graphite fallback.
TEST(KivoThumbsWriter, ADeskLooksThumbnailsShowTheDesktopPicture)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = recordMovie(folder, "Desk.mov", 1);
    QImage desk(320, 180, QImage::Format_RGB32);
    desk.fill(QColor(255, 140, 0));
    const QString picture = folder + "/desk.png";
    ASSERT_TRUE(desk.save(picture));
    ASSERT_TRUE(platform::Defaults::standard().set(QLatin1String(platform::desktop::kWallpaperSettingKey), picture));

    KivoEdits edits;
    edits.look.backdrop = KivoLook::Backdrop::desk;
    KivoThumbsWriter& writer = KivoThumbsWriter::shared();
    writer.refresh(movie, edits, "the plan landed at Stop");
    const bool landed = kivo::test::waitUntil([&] { return writer.landed().value("Desk") == 1; }, 60000);
    platform::Defaults::standard().remove(QLatin1String(platform::desktop::kWallpaperSettingKey));
    ASSERT_TRUE(landed) << writer.failures().value("Desk").toStdString();

    const auto thumbs = KivoThumbs::read(movie);
    ASSERT_TRUE(thumbs);
    ASSERT_EQ(thumbs->strip.size(), KivoThumbs::stripCount);
    for (const QImage& image : QList<QImage> { thumbs->poster, thumbs->strip.first(), thumbs->strip.last() }) {
        // The corner is backdrop: the blurred orange picture, not graphite (0.13, 0.14, 0.16).
        const QColor corner = image.pixelColor(3, 3);
        EXPECT_GT(corner.red(), 200) << corner.name().toStdString();
        EXPECT_NEAR(corner.green(), 140, 30) << corner.name().toStdString();
        EXPECT_LT(corner.blue(), 60) << corner.name().toStdString();
    }
}
