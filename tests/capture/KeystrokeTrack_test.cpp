#include "capture/KeystrokeTrack.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QFile>

using kivo::test::contents;
using kivo::test::put;

namespace
{

const QString kClosing = QStringLiteral(". The keycap row draws what was left; the file itself was not changed.");

} // namespace

void PrintTo(const KeyEvent& event, std::ostream* os)
{
    *os << "{" << event.t << ", \"" << event.caption.toStdString() << "\"}";
}

TEST(KeystrokeTrackFile, WritesCompactJsonAndReadsItBack)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo 2026-12-13 at 05.25.33.mov";
    const KeystrokeTrack track { { { 1532, QStringLiteral("⌘S") }, { 2000, QStringLiteral("⌘/") }, { 2100, "a\"b" } } };
    ASSERT_TRUE(track.write(movie));

    const QString file = KeystrokeTrack::fileBeside(movie);
    EXPECT_TRUE(file.endsWith("/Kivo 2026-12-13 at 05.25.33.keys.json"));
    // Glyphs as UTF-8, the solidus escaped; key order inside an event carries no meaning.
    EXPECT_EQ(contents(file),
        QByteArray("{\"events\":[{\"caption\":\"⌘S\",\"t\":1532},{\"caption\":\"⌘\\/\",\"t\":2000},"
                   "{\"caption\":\"a\\\"b\",\"t\":2100}]}"));

    platform::log::Capture log;
    EXPECT_EQ(KeystrokeTrack::read(movie), track);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    const KeystrokeTrack empty;
    ASSERT_TRUE(empty.write(movie));
    EXPECT_EQ(KeystrokeTrack::read(movie), empty);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(KeystrokeTrackFile, UnreadableFilesGiveNothingAndNoLogLine)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo.mov";
    const QString file = KeystrokeTrack::fileBeside(movie);
    platform::log::Capture log;

    EXPECT_EQ(KeystrokeTrack::read(movie), std::nullopt); // missing

    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        { "no events key", R"({"keys":[]})" },
        { "events not a list", R"({"events":{}})" },
        { "event without a caption", R"({"events":[{"t":1,"caption":"a"},{"t":2}]})" },
        { "event without a time", R"({"events":[{"caption":"a"}]})" },
        { "fractional time", R"({"events":[{"t":1.5,"caption":"a"}]})" },
        { "time as text", R"({"events":[{"t":"1","caption":"a"}]})" },
        { "caption as number", R"({"events":[{"t":1,"caption":5}]})" },
        { "element not an object", R"({"events":[3]})" },
        { "not JSON", "{\"events\":[" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(file, c.json);
        EXPECT_EQ(KeystrokeTrack::read(movie), std::nullopt);
        EXPECT_EQ(contents(file), c.json);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    // Unknown keys are ignored at both levels.
    put(file, R"({"version":3,"events":[{"t":7,"caption":"⏎","extra":true}]})");
    EXPECT_EQ(KeystrokeTrack::read(movie), (KeystrokeTrack { { { 7, QStringLiteral("⏎") } } }));
}

TEST(KeystrokeTrackFile, DamagedEntriesAreCleanedWithOneLogLine)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo 1.mov";
    const QString file = KeystrokeTrack::fileBeside(movie);

    const struct {
        const char* name;
        QByteArray json;
        std::vector<KeyEvent> expected;
        QString parts;
    } cases[] = {
        { "out of order", R"({"events":[{"t":3000,"caption":"c"},{"t":1000,"caption":"a"},{"t":2000,"caption":"b"}]})",
            { { 1000, "a" }, { 2000, "b" }, { 3000, "c" } }, "its events put back in time order" },
        { "negative times and a long caption",
            R"({"events":[{"t":-5,"caption":"a"},{"t":10,"caption":"abcdefg"},{"t":-1,"caption":"b"},{"t":20,"caption":"x"}]})",
            { { 10, "abcde" }, { 20, "x" } },
            "2 unusable events dropped, 1 caption longer than any real shortcut shortened to 5 characters" },
        { "one blank caption", R"({"events":[{"t":1,"caption":"   "},{"t":2,"caption":"⌘S"}]})",
            { { 2, QStringLiteral("⌘S") } }, "1 unusable event dropped" },
        { "white space around a caption",
            "{\"events\":[{\"t\":1,\"caption\":\"  \\u2318S\\n\"},{\"t\":2,\"caption\":\"abcdefgh\"}]}",
            { { 1, QStringLiteral("⌘S") }, { 2, "abcde" } },
            "2 captions longer than any real shortcut shortened to 5 characters" },
        { "line break only, and out of order",
            R"({"events":[{"t":9,"caption":"\n"},{"t":5,"caption":"a"},{"t":3,"caption":"b"}]})",
            { { 3, "b" }, { 5, "a" } }, "1 unusable event dropped" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(file, c.json);
        platform::log::Capture log;
        const auto track = KeystrokeTrack::read(movie);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->events, c.expected);
        EXPECT_EQ(log.lines(),
            QStringList { "Kivo: Kivo 1.keys.json is not shaped the way Kivo writes it: " + c.parts + kClosing });
        EXPECT_EQ(contents(file), c.json);
    }
}

TEST(KeystrokeTrackCleaning, SanitizedKeepsOrderOfTiesAndCountsPerceivedCharacters)
{
    const QString accentedE = QStringLiteral("e\u0301"); // two code points, one character
    const struct {
        const char* name;
        std::vector<KeyEvent> in;
        std::vector<KeyEvent> out;
    } cases[] = {
        { "equal times keep their stored order", { { 200, "b" }, { 100, "one" }, { 100, "two" }, { 100, "three" } },
            { { 100, "one" }, { 100, "two" }, { 100, "three" }, { 200, "b" } } },
        { "exactly five characters stay whole", { { 0, "abcde" } }, { { 0, "abcde" } } },
        { "seven are cut to five", { { 0, "abcdefg" } }, { { 0, "abcde" } } },
        { "glyphs count one each", { { 0, QStringLiteral("⌘⇧⌥⌃A") } }, { { 0, QStringLiteral("⌘⇧⌥⌃A") } } },
        { "a combined character counts once", { { 0, accentedE.repeated(6) } }, { { 0, accentedE.repeated(5) } } },
        { "zero time is kept, negative dropped", { { 0, "a" }, { -1, "b" } }, { { 0, "a" } } },
        { "tabs and line breaks are white space", { { 0, "\t\r\n" }, { 1, "\t⏎\n" } }, { { 1, QStringLiteral("⏎") } } },
        { "a blank left at the end of the cut goes", { { 0, "abcd e" }, { 1, "ab \t  cd" } },
            { { 0, "abcd" }, { 1, "ab" } } },
        { "nothing in, nothing out", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeystrokeTrack::sanitized(c.in), c.out);
        EXPECT_EQ(KeystrokeTrack::sanitized(c.out), c.out) << "cleaning twice changes nothing";
    }
}

TEST(KeystrokeTrackCleaning, SortingAManyEventFileKeepsTiesInStoredOrder)
{
    // Long enough that an unstable sort would reorder equal times.
    std::vector<KeyEvent> stored;
    for (int i = 0; i < 200; ++i)
        stored.push_back({ (i * 7) % 3, QString::number(i) });
    const auto sorted = KeystrokeTrack::sanitized(stored);
    ASSERT_EQ(sorted.size(), stored.size());
    for (size_t i = 1; i < sorted.size(); ++i) {
        const auto& a = sorted[i - 1];
        const auto& b = sorted[i];
        ASSERT_TRUE(a.t < b.t || (a.t == b.t && a.caption.toInt() < b.caption.toInt()))
            << a.t << "/" << a.caption.toStdString() << " before " << b.t << "/" << b.caption.toStdString();
    }
}

TEST(KeystrokeTrackCleaning, NoticeCountsWhatWasDroppedAndShortened)
{
    const std::vector<KeyEvent> example { { -1, "a" }, { -2, "b" }, { 5, "abcdefg" } };
    EXPECT_EQ(KeystrokeTrack::sanitationNotice("keys.json", example),
        "keys.json is not shaped the way Kivo writes it: 2 unusable events dropped, 1 caption longer than any "
        "real shortcut shortened to 5 characters"
            + kClosing);
    EXPECT_EQ(KeystrokeTrack::sanitationNotice("k", { { 1, " " }, { 2, "a " }, { 3, "b\n" } }),
        "k is not shaped the way Kivo writes it: 1 unusable event dropped, 2 captions longer than any real "
        "shortcut shortened to 5 characters"
            + kClosing);
    EXPECT_EQ(KeystrokeTrack::sanitationNotice("k", { { 2, "a" }, { 1, "b" } }),
        "k is not shaped the way Kivo writes it: its events put back in time order" + kClosing);
}

TEST(KeystrokeTrackCaptions, ShowForTheirLingerOnly)
{
    const KeystrokeTrack track { { { 1000, "a" }, { 1500, "b" }, { 2000, "c" }, { 2001, "d" } } };
    const struct {
        double at, linger;
        std::vector<KeyEvent> showing;
    } cases[] = {
        { 2.0, 1.0, { { 1500, "b" }, { 2000, "c" } } },
        { 2.001, 1.0, { { 1500, "b" }, { 2000, "c" }, { 2001, "d" } } },
        { 0.999, 1.0, {} },
        { 1.0, 0.5, { { 1000, "a" } } },
        { 2.0, 0.0, {} },
        { 2.0, -1.0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " linger " << c.linger);
        EXPECT_EQ(track.captions(c.at, c.linger), c.showing);
    }
}
