#include "capture/CursorTrack.h"

#include "support/TestSupport.h"

#include <QFile>

#include <cerrno>
#include <limits>

using kivo::test::contents;
using kivo::test::put;

namespace
{

CursorTrack windowTrack()
{
    CursorTrack track;
    track.displayX = 10;
    track.displayY = 20.5;
    track.displayWidth = 1512;
    track.displayHeight = 982;
    track.scale = 2;
    track.videoStartOffsetMS = 37;
    track.cameraOffsetMS = -12;
    track.samples = { { 0, 100.1, 200.2, 0 }, { 16, 100.3, 200.2, 1 } };
    track.clicks = { { 16, 100.33333333333333, 200.25 } };
    track.marks = { { 500 } };
    track.frames = { { 1000, 11, 21, 800, 600 } };
    return track;
}

} // namespace

TEST(CursorTrackFile, WritesCompactSortedKeysAndShortestNumbers)
{
    const auto bytes = windowTrack().encode();
    ASSERT_TRUE(bytes) << bytes.error().toStdString();
    EXPECT_EQ(*bytes,
        QByteArray("{\"cameraOffsetMS\":-12,"
                   "\"clicks\":[{\"t\":16,\"x\":100.33333333333333,\"y\":200.25}],"
                   "\"displayHeight\":982,\"displayWidth\":1512,\"displayX\":10,\"displayY\":20.5,"
                   "\"frames\":[{\"h\":600,\"t\":1000,\"w\":800,\"x\":11,\"y\":21}],"
                   "\"marks\":[{\"t\":500}],"
                   "\"samples\":[{\"k\":0,\"t\":0,\"x\":100.1,\"y\":200.2},"
                   "{\"k\":1,\"t\":16,\"x\":100.3,\"y\":200.2}],"
                   "\"scale\":2,\"videoStartOffsetMS\":37}"));
}

TEST(CursorTrackFile, DeviceTrackHoldsOnlyThePictureSize)
{
    const CursorTrack track = CursorTrack::deviceTrack(1170, 2532);
    EXPECT_EQ(track.encode().value(),
        QByteArray("{\"clicks\":[],\"displayHeight\":2532,\"displayWidth\":1170,"
                   "\"displayX\":0,\"displayY\":0,\"frames\":[],\"marks\":[],"
                   "\"samples\":[],\"scale\":1,\"subjectKind\":\"device\","
                   "\"videoStartOffsetMS\":0}"));
}

TEST(CursorTrackFile, WrittenTracksReadBackEqual)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo 2025-03-01 at 10.15.30.mov";

    CursorTrack plain = windowTrack();
    plain.cameraOffsetMS.reset();
    CursorTrack awkward = windowTrack();
    // Numbers whose text form is easy to get wrong.
    awkward.displayX = 0.1 + 0.2;
    awkward.displayY = -1e-7;
    awkward.displayWidth = 1e21;
    awkward.scale = 1.0 / 3;
    awkward.videoStartOffsetMS = std::numeric_limits<qint64>::min();
    awkward.cameraOffsetMS = (qint64(1) << 53) + 1; // not exact as a double
    awkward.samples.push_back({ std::numeric_limits<qint64>::max(), 5e-324, -2.5, 0 });

    const struct {
        const char* name;
        CursorTrack track;
    } cases[] = {
        { "window with camera", windowTrack() },
        { "no optional keys", plain },
        { "device", CursorTrack::deviceTrack(1170, 2532) },
        { "awkward numbers", awkward },
        { "empty", CursorTrack {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.track.write(movie));
        const auto back = CursorTrack::read(movie);
        ASSERT_TRUE(back) << back.error().message.toStdString();
        EXPECT_EQ(*back, c.track);
    }
    EXPECT_TRUE(CursorTrack::fileBeside(movie).endsWith("/Kivo 2025-03-01 at 10.15.30.cursor.json"));
    // Absent optional fields leave no key behind.
    EXPECT_FALSE(contents(CursorTrack::fileBeside(movie)).contains("subjectKind"));
}

TEST(CursorTrackFile, ReadsAnyNumberFormAndToleratesMissingOptionals)
{
    const QByteArray minimal = R"({"displayX":0,"displayY":0,"displayWidth":1920,"displayHeight":1080,"scale":1})";
    CursorTrack expected;
    expected.displayWidth = 1920;
    expected.displayHeight = 1080;
    const struct {
        const char* name;
        QByteArray json;
        CursorTrack track;
    } cases[] = {
        { "five required keys", minimal, expected },
        { "nulls mean absent or empty",
            R"({"displayX":0,"displayY":0,"displayWidth":1920,"displayHeight":1080,"scale":1,"samples":null,)"
            R"("clicks":null,"marks":null,"frames":null,"videoStartOffsetMS":null,"cameraOffsetMS":null,)"
            R"("subjectKind":null})",
            expected },
        { "number forms and unknown keys",
            R"({"displayX":0.0,"displayY":0e0,"displayWidth":1.92e3,"displayHeight":1080.0,"scale":1,)"
            R"("videoStartOffsetMS":12.0,"extra":{"x":"y"},"marks":[{"t":1.2e1,"note":"ignored"}]})",
            [&] {
                CursorTrack t = expected;
                t.videoStartOffsetMS = 12;
                t.marks = { { 12 } };
                return t;
            }() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = CursorTrack::decode(c.json);
        ASSERT_TRUE(track) << track.error().toStdString();
        EXPECT_EQ(*track, c.track);
    }
}

TEST(CursorTrackFile, OneFaultMakesTheWholeFileUnreadable)
{
    const QByteArray head = R"({"displayX":0,"displayY":0,"displayWidth":100,"displayHeight":100,"scale":1,)";
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        { "no scale", R"({"displayX":0,"displayY":0,"displayWidth":100,"displayHeight":100})" },
        { "null required key", R"({"displayX":0,"displayY":null,"displayWidth":100,"displayHeight":100,"scale":1})" },
        { "number as text", R"({"displayX":"0","displayY":0,"displayWidth":100,"displayHeight":100,"scale":1})" },
        { "sample without k", head + R"("samples":[{"k":0,"t":0,"x":1,"y":1},{"t":16,"x":1,"y":1}]})" },
        { "fraction in a time", head + R"("samples":[{"k":0,"t":16.5,"x":1,"y":1}]})" },
        { "fraction in the offset", head + R"("videoStartOffsetMS":0.5})" },
        { "integer out of range", head + R"("cameraOffsetMS":1e30})" },
        { "boolean k", head + R"("samples":[{"k":true,"t":0,"x":1,"y":1}]})" },
        { "element not an object", head + R"("marks":[{"t":1},2]})" },
        { "list not an array", head + R"("clicks":{"t":1,"x":1,"y":1}})" },
        { "frame without h", head + R"("frames":[{"t":1,"w":1,"x":1,"y":1}]})" },
        { "subject kind not text", head + R"("subjectKind":3})" },
        { "cut short", head },
        { "a list at the top", "[]" },
        { "empty file", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CursorTrack::decode(c.json));
    }
}

TEST(CursorTrackFile, DamagedFileOnDiskIsUnreadableAndLeftUntouched)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo.mov";
    const QByteArray damaged = R"({"displayX":0,"displayY":0,"displayWidth":100,"displayHeight":100,"scale":1,)"
                               R"("samples":[{"k":0,"t":0,"x":1,"y":1},{"k":0,"t":16,"x":"bad","y":1}]})";
    put(CursorTrack::fileBeside(movie), damaged);
    const auto track = CursorTrack::read(movie);
    ASSERT_FALSE(track);
    EXPECT_EQ(track.error().code, EBADMSG);
    EXPECT_EQ(contents(CursorTrack::fileBeside(movie)), damaged);

    const auto missing = CursorTrack::read(kivo::test::freshFolder() + "/none.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(CursorTrackFile, FailedWriteLeavesTheEarlierFileWhole)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Kivo.mov";
    const QString file = CursorTrack::fileBeside(movie);

    // A non-finite number cannot be written: nothing is, whether or not a file was there.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        CursorTrack track = windowTrack();
        track.clicks.push_back({ 20, bad, 1 });
        EXPECT_FALSE(track.encode());
        const auto written = track.write(movie);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, EINVAL);
        EXPECT_FALSE(QFile::exists(file));
    }

    ASSERT_TRUE(windowTrack().write(movie));
    const QByteArray before = contents(file);
    CursorTrack nan = CursorTrack::deviceTrack(10, 10);
    nan.scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan.write(movie));
    EXPECT_EQ(contents(file), before);

    {
        platform::files::FailWrites fail(folder, ENOSPC);
        const auto written = CursorTrack::deviceTrack(10, 10).write(movie);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, ENOSPC);
    }
    EXPECT_EQ(contents(file), before);
}

TEST(CursorTrackGeometry, NormalizedUsesTheRectangleInForce)
{
    CursorTrack track;
    track.displayX = 100;
    track.displayY = 50;
    track.displayWidth = 200;
    track.displayHeight = 100;

    CursorTrack moving = track;
    moving.frames = { { 1000, 0, 0, 1000, 1000 }, { 5000, 500, 500, 100, 100 } };

    CursorTrack flat = track;
    flat.displayWidth = 0;
    CursorTrack movedToFlat = moving;
    movedToFlat.frames.push_back({ 8000, 0, 0, 100, 0 });

    const struct {
        const char* name;
        const CursorTrack& track;
        double x, y;
        qint64 ms;
        QPointF expected;
    } cases[] = {
        { "no keys: subject rectangle", track, 150, 75, 123456, { 0.25, 0.25 } },
        { "left of and above", track, 0, 0, 0, { 0, 0 } },
        { "right of and below", track, 1000, 1000, 0, { 1, 1 } },
        { "before the first key", moving, 150, 75, 999, { 0.25, 0.25 } },
        { "at the first key", moving, 250, 500, 1000, { 0.25, 0.5 } },
        { "just before the second key", moving, 250, 500, 4999, { 0.25, 0.5 } },
        { "at the second key", moving, 550, 525, 5000, { 0.5, 0.25 } },
        { "long after the last key", moving, 550, 525, 1000000, { 0.5, 0.25 } },
        { "zero width", flat, 5000, -5000, 0, { 0.5, 0.5 } },
        { "a key of zero height", movedToFlat, 10, 10, 9000, { 0.5, 0.5 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF p = c.track.normalized(c.x, c.y, c.ms);
        EXPECT_DOUBLE_EQ(p.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(p.y(), c.expected.y());
    }
}
