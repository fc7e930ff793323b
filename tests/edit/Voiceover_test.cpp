#include "edit/Voiceover.h"

#include "support/TestSupport.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace
{

const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QString kIdText = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

std::optional<Voiceover> parse(const char* json)
{
    return Voiceover::fromJson(QJsonDocument::fromJson(json).object());
}

Voiceover usable()
{
    return Voiceover { kId, 0, 0.5, QStringLiteral("talk.caf"), 0 };
}

} // namespace

TEST(Voiceover, DefaultMicUnderIsTheSinglePrecisionValue)
{
    EXPECT_EQ(Voiceover::defaultMicUnder, 0.30000001192092896);
    EXPECT_NE(Voiceover::defaultMicUnder, 0.3);
}

TEST(Voiceover, ReadsMicUnderTolerantlyAndClampsIt)
{
    struct Case {
        const char* micPart;
        double expected;
    };
    const Case cases[] = {
        { "", Voiceover::defaultMicUnder },
        { R"(, "micUnder": 1.7)", 1 },
        { R"(, "micUnder": -0.2)", 0 },
        { R"(, "micUnder": 0)", 0 },
        { R"(, "micUnder": 0.45)", 0.45 },
        { R"(, "micUnder": "0.5")", Voiceover::defaultMicUnder },
        { R"(, "micUnder": null)", Voiceover::defaultMicUnder },
        { R"(, "micUnder": {})", Voiceover::defaultMicUnder },
    };
    for (const Case& c : cases) {
        const QByteArray json = QByteArray(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "start": 1,)"
                                           R"( "duration": 2, "file": "a.caf")")
            + c.micPart + "}";
        const auto v = Voiceover::fromJson(QJsonDocument::fromJson(json).object());
        ASSERT_TRUE(v) << json.constData();
        EXPECT_EQ(v->micUnder, c.expected) << json.constData();
        EXPECT_EQ(v->id, kId);
    }
}

TEST(Voiceover, RequiredKeysMakeARecordUnreadableWhenMissingOrMistyped)
{
    const char* bad[] = {
        R"({"start": 1, "duration": 2, "file": "a.caf"})",
        R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "duration": 2, "file": "a.caf"})",
        R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "start": 1, "file": "a.caf"})",
        R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "start": 1, "duration": 2})",
        R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "start": "1", "duration": 2, "file": "a.caf"})",
        R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "start": 1, "duration": 2, "file": 7})",
        R"({"id": "not a uuid", "start": 1, "duration": 2, "file": "a.caf"})",
        R"({"id": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "start": 1, "duration": 2, "file": "a.caf"})",
        R"({"id": 5, "start": 1, "duration": 2, "file": "a.caf"})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(parse(json)) << json;
    EXPECT_FALSE(Voiceover::fromJson(QJsonValue(3)));
}

TEST(Voiceover, SafeFileNameTrimsAndRefusesNamesThatLeaveTheFolder)
{
    struct Case {
        QString name;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { QStringLiteral("  talk.caf \n"), QStringLiteral("talk.caf") },
        { QStringLiteral("Kivo 1.captions.json"), QStringLiteral("Kivo 1.captions.json") },
        { QStringLiteral("a/b.caf"), std::nullopt },
        { QStringLiteral("../b.caf"), std::nullopt },
        { QStringLiteral("a:b.caf"), std::nullopt },
        { QStringLiteral("."), std::nullopt },
        { QStringLiteral(".."), std::nullopt },
        { QStringLiteral(" .. "), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QString(), std::nullopt },
        // Control characters inside the name: NUL would cut the name short at
        // the C file interface; the others have no business in a name.
        { QStringLiteral("Talk.mov") + QChar(0) + QStringLiteral("x.caf"), std::nullopt },
        { QStringLiteral("a\x01b.caf"), std::nullopt },
        { QStringLiteral("a\nb.caf"), std::nullopt },
        { QStringLiteral("a\x7f.caf"), std::nullopt },
        { QStringLiteral("a") + QChar(0x85) + QStringLiteral(".caf"), std::nullopt },
        { QStringLiteral("ünï cödé.caf"), QStringLiteral("ünï cödé.caf") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Voiceover::safeFileName(c.name), c.expected) << c.name.toStdString();
}

TEST(Voiceover, IsUsableChecksTimesNameAndLevel)
{
    struct Case {
        const char* what;
        void (*change)(Voiceover&);
        bool expected;
    };
    const Case cases[] = {
        { "plain", [](Voiceover&) {}, true },
        { "negative zero start", [](Voiceover& v) { v.start = -0.0; }, true },
        { "negative start", [](Voiceover& v) { v.start = -0.1; }, false },
        { "infinite start", [](Voiceover& v) { v.start = std::numeric_limits<double>::infinity(); }, false },
        { "zero duration", [](Voiceover& v) { v.duration = 0; }, false },
        { "NaN duration", [](Voiceover& v) { v.duration = std::numeric_limits<double>::quiet_NaN(); }, false },
        { "leading blank", [](Voiceover& v) { v.file = QStringLiteral(" talk.caf"); }, false },
        { "slash", [](Voiceover& v) { v.file = QStringLiteral("x/talk.caf"); }, false },
        { "NaN level", [](Voiceover& v) { v.micUnder = std::numeric_limits<double>::quiet_NaN(); }, false },
    };
    for (const Case& c : cases) {
        Voiceover v = usable();
        c.change(v);
        EXPECT_EQ(v.isUsable(), c.expected) << c.what;
    }
}

TEST(Voiceover, EqualityComparesNumbersSoNaNNeverEquals)
{
    Voiceover a = usable();
    Voiceover b = a;
    EXPECT_EQ(a, b);
    b.micUnder = 0.1;
    EXPECT_NE(a, b);
    a.duration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, a);
}

TEST(Voiceover, FileNameKeepsEveryDotButTheLastExtensions)
{
    EXPECT_EQ(Voiceover::fileName(QStringLiteral("/k/Kivo 2025-01-05 at 10.11.12.mov"), kId, QStringLiteral("caf")),
        QStringLiteral("Kivo 2025-01-05 at 10.11.12.voiceover-") + kIdText + QStringLiteral(".caf"));
    EXPECT_EQ(Voiceover::fileName(QStringLiteral("/k/a.b.mov"), kId, QStringLiteral("caf")),
        QStringLiteral("a.b.voiceover-") + kIdText + QStringLiteral(".caf"));
    EXPECT_EQ(Voiceover::fileName(QStringLiteral("/k/a.mov"), kId, QString()),
        QStringLiteral("a.voiceover-") + kIdText + QStringLiteral("."));
}

TEST(Voiceover, AudioPathAcceptsOnlyThisMoviesOwnNameForTheEntry)
{
    const QString movie = QStringLiteral("/k/Talk.mov");
    const QUuid other = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    struct Case {
        QString file;
        QUuid id;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { Voiceover::fileName(movie, kId, QStringLiteral("caf")), kId,
            QStringLiteral("/k/Talk.voiceover-") + kIdText + QStringLiteral(".caf") },
        { Voiceover::fileName(movie, kId, QStringLiteral("m4a")), kId,
            QStringLiteral("/k/Talk.voiceover-") + kIdText + QStringLiteral(".m4a") },
        // Another kivo's movie and sidecars, and this kivo's own movie.
        { QStringLiteral("Talk.mov"), kId, std::nullopt },
        { QStringLiteral("Other.mov"), kId, std::nullopt },
        { QStringLiteral("Talk.camera.mov"), kId, std::nullopt },
        { QStringLiteral("Talk.edits.json"), kId, std::nullopt },
        // The rule's name, but for another movie or another entry.
        { Voiceover::fileName(QStringLiteral("/k/Other.mov"), kId, QStringLiteral("caf")), kId, std::nullopt },
        { Voiceover::fileName(movie, other, QStringLiteral("caf")), kId, std::nullopt },
        // The id in lower case is not the rule's text.
        { QStringLiteral("Talk.voiceover-") + kIdText.toLower() + QStringLiteral(".caf"), kId, std::nullopt },
        // Extensions that are not a plain short word.
        { Voiceover::fileName(movie, kId, QString()), kId, std::nullopt },
        { Voiceover::fileName(movie, kId, QStringLiteral("ca f")), kId, std::nullopt },
        { Voiceover::fileName(movie, kId, QStringLiteral("mov.caf")), kId, std::nullopt },
    };
    for (const Case& c : cases) {
        Voiceover v { c.id, 1, 2, c.file, 1 };
        EXPECT_EQ(v.audioPath(movie), c.expected) << c.file.toStdString();
    }
    Voiceover unusable { kId, -1, 2, Voiceover::fileName(movie, kId, QStringLiteral("caf")), 1 };
    EXPECT_FALSE(unusable.audioPath(movie));
}

TEST(Voiceover, WritesTheFiveKeysAndReadsThemBack)
{
    const Voiceover v { kId, 4, 2.5, QStringLiteral("a.caf"), Voiceover::defaultMicUnder };
    const QJsonObject o = v.toJson();
    EXPECT_EQ(o.keys(), (QStringList { "duration", "file", "id", "micUnder", "start" }));
    EXPECT_EQ(o.value(u"id").toString(), kIdText);
    EXPECT_TRUE(QJsonDocument(o).toJson(QJsonDocument::Compact).contains("\"micUnder\":0.30000001192092896"));
    EXPECT_EQ(Voiceover::fromJson(o), v);
}
