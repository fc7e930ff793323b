#include "captions/values/CaptionTrack.h"

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

using kivo::test::contents;
using kivo::test::put;

TEST(CaptionTrackLine, FirstLineInListOrderOverHalfOpenSpans)
{
    const CaptionTrack touching { { { "one", 1.0, 2.0 }, { "two", 2.0, 3.0 } } };
    const CaptionTrack overlapping { { { "long", 1.0, 5.0 }, { "short", 2.0, 3.0 } } };
    const struct {
        const CaptionTrack& track;
        double t;
        std::optional<QString> text;
    } cases[] = {
        { touching, 2.0, "two" },
        { touching, 3.0, std::nullopt },
        { touching, 0.999, std::nullopt },
        { touching, 1.0, "one" },
        { touching, std::nan(""), std::nullopt },
        { overlapping, 2.5, "long" },
    };
    for (const auto& c : cases) {
        const auto line = c.track.line(c.t);
        EXPECT_EQ(line ? std::optional(line->text) : std::nullopt, c.text) << c.t;
    }
}

TEST(CaptionTrackFile, WritesCompactBesideTheMovieAndReadsBackTheSameDoubles)
{
    const QString movie = kivo::test::freshFolder() + "/a.b.mov";
    const CaptionTrack track { { { "and/or", 0.1, 1.0 / 3.0 }, { "ünï \"q\"", 2, 1e-7 } } };
    ASSERT_TRUE(track.write(movie));
    const QString file = CaptionTrack::fileBeside(movie);
    EXPECT_TRUE(file.endsWith("/a.b.captions.json"));
    const QByteArray bytes = contents(file);
    EXPECT_TRUE(bytes.startsWith("{\"lines\":[{")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("and\\/or")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(CaptionTrack::read(movie), track);

    ASSERT_TRUE(CaptionTrack {}.write(movie));
    EXPECT_EQ(contents(file), QByteArray("{\"lines\":[]}"));
    EXPECT_EQ(CaptionTrack::read(movie), CaptionTrack {});
}

TEST(CaptionTrackFile, NonFiniteTimeWritesNothingAndKeepsTheOldFile)
{
    const QString movie = kivo::test::freshFolder() + "/Demo.mov";
    const CaptionTrack old { { { "kept", 0, 1 } } };
    ASSERT_TRUE(old.write(movie));
    for (double bad : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        const CaptionTrack track { { { "fine", 0, 1 }, { "bad", bad, 2 } } };
        EXPECT_FALSE(track.write(movie));
        EXPECT_EQ(CaptionTrack::read(movie), old);
    }
}

TEST(CaptionTrackFile, DamagedOrMissingFilesReadAsNoLines)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Demo.mov";
    EXPECT_EQ(CaptionTrack::read(movie), CaptionTrack {});

    const struct {
        QByteArray bytes;
        std::size_t lines;
    } cases[] = {
        { "", 0 },
        { "[]", 0 },
        { "{\"lines\":[{\"text\":\"a\",\"start\":1,\"end\":2},{\"text\":\"b\",\"start\":2}]}", 0 },
        { "{\"lines\":[{\"text\":3,\"start\":1,\"end\":2}]}", 0 },
        { "{\"lines\":[{\"text\":\"a\",\"start\":\"1\",\"end\":2}]}", 0 },
        { "{\"lines\":[{\"text\":\"a\",\"start\":1,\"end\":2,\"speaker\":\"x\"}],\"engine\":\"w\"}", 1 },
    };
    for (const auto& c : cases) {
        put(CaptionTrack::fileBeside(movie), c.bytes);
        EXPECT_EQ(CaptionTrack::read(movie).lines.size(), c.lines) << c.bytes.constData();
    }
    // An unknown key is not kept by the next write.
    const CaptionTrack track = CaptionTrack::read(movie);
    ASSERT_TRUE(track.write(movie));
    EXPECT_FALSE(contents(CaptionTrack::fileBeside(movie)).contains("engine"));
}
