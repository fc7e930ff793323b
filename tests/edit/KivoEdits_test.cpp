#include "edit/KivoEdits.h"

#include "edit/PlanNotice.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <limits>

using kivo::test::contents;

namespace
{

const QUuid kZoomA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
const QUuid kZoomB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));
const QUuid kVoice = QUuid::fromString(QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003"));
const QUuid kMask = QUuid::fromString(QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004"));

ZoomBlock zoomBlock(const QUuid& id, double start, double end)
{
    ZoomBlock z;
    z.id = id;
    z.start = start;
    z.end = end;
    z.centerX = 0.25;
    z.centerY = 0.75;
    z.scale = 1.8;
    z.origin = ZoomBlock::Origin::clickCluster(3);
    return z;
}

// A plan that exercises most of the plan's members.
EditPlan samplePlan()
{
    EditPlan plan;
    plan.zooms = { zoomBlock(kZoomA, 1, 2.5), zoomBlock(kZoomB, 4, 6) };
    SkipDecision skip;
    skip.span = IdleSpan { 7, 9 };
    skip.rate = 4;
    plan.skips = { skip };
    plan.trimIn = 0.5;
    plan.cameraCorner = QStringLiteral("tr");
    plan.splits = { 3 };
    return plan;
}

QJsonObject planObject(const EditPlan& plan)
{
    QJsonObject object;
    EXPECT_TRUE(plan.encode(object));
    return object;
}

QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

QString source()
{
    return QStringLiteral("M.edits.json");
}

KivoEdits::ReadResult decodeBytes(const QByteArray& bytes)
{
    return KivoEdits::decode(bytes, source(), std::nullopt);
}

QString refusedSentence(const QString& who)
{
    return QStringLiteral("M.edits.json was saved by ") + who
        + QStringLiteral(", which is newer than this Kivo 4.2. To open its edits here, update Kivo with Check for "
                         "Updates. Nothing in the file was changed.");
}

QString unreadableSentence(const QString& reason)
{
    return QStringLiteral("M.edits.json could not be read at all, so this kivo falls back to its automatic edit. "
                          "The file was left as it is. The file says: ")
        + reason + QStringLiteral(".");
}

class KivoEditsTest : public ::testing::Test
{
protected:
    void SetUp() override { QCoreApplication::setApplicationVersion(QStringLiteral("4.2")); }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }
};

QByteArray withVersion(const char* versionJson, const char* extra = "")
{
    return QByteArray(R"({"version": )") + versionJson + R"(, "zooms": [], "skips": [])" + extra + "}";
}

} // namespace

TEST_F(KivoEditsTest, ThisKivoNamesTheApplicationVersion)
{
    EXPECT_EQ(KivoEdits::thisKivo(), QStringLiteral("Kivo 4.2"));
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(KivoEdits::thisKivo(), QStringLiteral("Kivo"));
}

TEST_F(KivoEditsTest, VersionsAreReadRefusedOrUnreadable)
{
    using Kind = KivoEdits::ReadResult::Kind;
    struct Case {
        const char* what;
        QByteArray body;
        Kind kind;
        qint64 version; // for edits
        QString sentence; // for refused and unreadable
    };
    const QString notWhole = unreadableSentence(QStringLiteral("The version field is not a whole number"));
    const Case cases[] = {
        { "no version is format 1", R"({"zooms": [], "skips": []})", Kind::edits, 1, {} },
        { "format 2", withVersion("2"), Kind::edits, 2, {} },
        { "zero", withVersion("0"), Kind::edits, 0, {} },
        { "negative", withVersion("-1"), Kind::edits, -1, {} },
        { "whole number with a zero fraction", withVersion("2.0"), Kind::edits, 2, {} },
        { "version 3", withVersion("3", R"(, "writtenBy": "Kivo 9.0")"), Kind::refused, 0,
            refusedSentence(QStringLiteral("Kivo 9.0")) },
        { "version 3 with a malformed plan", R"({"version": 3, "writtenBy": "Kivo 9.0", "zooms": 5, "cuts": "x"})",
            Kind::refused, 0, refusedSentence(QStringLiteral("Kivo 9.0")) },
        { "writer of blanks only", withVersion("3", R"(, "writtenBy": "   ")"), Kind::refused, 0,
            refusedSentence(QStringLiteral("a newer Kivo (edit format 3)")) },
        { "no writer", withVersion("12"), Kind::refused, 0,
            refusedSentence(QStringLiteral("a newer Kivo (edit format 12)")) },
        { "writer not a string", withVersion("4", R"(, "writtenBy": 9)"), Kind::refused, 0,
            refusedSentence(QStringLiteral("a newer Kivo (edit format 4)")) },
        // Text from the file stays as typed: nothing in it is read as markup.
        { "writer with markup", withVersion("3", R"(, "writtenBy": " <b>Kivo</b> 9 ")"), Kind::refused, 0,
            refusedSentence(QStringLiteral("<b>Kivo</b> 9")) },
        { "version as text", withVersion(R"("2")"), Kind::unreadable, 0, notWhole },
        { "version true", withVersion("true"), Kind::unreadable, 0, notWhole },
        { "version null", withVersion("null"), Kind::unreadable, 0, notWhole },
        { "version with a fraction", withVersion("2.5"), Kind::unreadable, 0, notWhole },
        { "version past 64 bits", withVersion("1e20"), Kind::unreadable, 0, notWhole },
        // Whole numbers are read exactly, not through a double.
        { "the largest 64-bit version is newer", withVersion("9223372036854775807"), Kind::refused, 0,
            refusedSentence(QStringLiteral("a newer Kivo (edit format 9223372036854775807)")) },
        { "one past the largest", withVersion("9223372036854775808"), Kind::unreadable, 0, notWhole },
        { "the smallest 64-bit version", withVersion("-9223372036854775808"), Kind::edits,
            std::numeric_limits<qint64>::min(), {} },
        { "one below the smallest", withVersion("-9223372036854775809"), Kind::unreadable, 0, notWhole },
        { "a whole number written with an exponent", withVersion("2e0"), Kind::edits, 2, {} },
        { "not JSON", "{\"version\": 2,", Kind::unreadable, 0,
            unreadableSentence(QStringLiteral("The given data was not valid JSON")) },
        { "empty file", "", Kind::unreadable, 0,
            unreadableSentence(QStringLiteral("The given data was not valid JSON")) },
        { "top level array", "[1, 2]", Kind::unreadable, 0,
            unreadableSentence(QStringLiteral("Expected to decode a JSON object but found an array instead")) },
    };
    for (const Case& c : cases) {
        platform::log::Capture log;
        const auto result = decodeBytes(c.body);
        ASSERT_EQ(result.kind(), c.kind) << c.what;
        if (c.kind == Kind::edits) {
            EXPECT_EQ(result.edits()->version, c.version) << c.what;
            EXPECT_TRUE(result.sentence().isEmpty()) << c.what;
        } else {
            EXPECT_FALSE(result.edits()) << c.what;
            EXPECT_EQ(result.sentence(), c.sentence) << c.what;
            // A refused or unreadable file never gets as far as the plan's notices.
            EXPECT_TRUE(log.lines().isEmpty()) << c.what;
        }
    }
}

TEST_F(KivoEditsTest, EmptyObjectAndBarePlanReadAsFormatOne)
{
    {
        platform::log::Capture log;
        const auto result = decodeBytes("{}");
        ASSERT_EQ(result.kind(), KivoEdits::ReadResult::Kind::edits);
        const KivoEdits& e = *result.edits();
        EXPECT_EQ(e.version, 1);
        EXPECT_FALSE(e.writtenBy);
        EXPECT_EQ(e.plan, EditPlan {});
        EXPECT_TRUE(e.voiceovers.isEmpty());
        EXPECT_FALSE(e.captionsFile);
        EXPECT_TRUE(e.aimedZooms.isEmpty());
        EXPECT_EQ(e.look, KivoLook::fromKivo3(std::nullopt, EditPlan {}));
        // The plan's own reader names what it missed, with the file's name.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Kivo: M.edits.json")))
            << log.lines().first().toStdString();
    }
    {
        const EditPlan plan = samplePlan();
        platform::log::Capture log;
        const auto result = decodeBytes(QJsonDocument(planObject(plan)).toJson());
        ASSERT_EQ(result.kind(), KivoEdits::ReadResult::Kind::edits);
        EXPECT_EQ(result.edits()->plan, plan);
        EXPECT_EQ(result.edits()->version, 1);
        // The bare plan has no look: it comes from the plan's camera corner.
        EXPECT_EQ(result.edits()->look, KivoLook::fromKivo3(std::nullopt, plan));
        EXPECT_EQ(result.edits()->look.bubbleCorner, KivoLook::Corner::topRight);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    }
}

TEST_F(KivoEditsTest, FormatTwoMembersAreReadTolerantly)
{
    const EditPlan plan = samplePlan();
    const QString good = Voiceover::fileName(QStringLiteral("/k/M.mov"), kVoice, QStringLiteral("caf"));
    auto voice = [&](const QJsonValue& id, const QJsonValue& file, double duration) {
        QJsonObject o { { "start", 1.0 }, { "duration", duration }, { "micUnder", 0.5 } };
        if (!id.isUndefined())
            o.insert("id", id);
        o.insert("file", file);
        return o;
    };
    const QString voiceId = kVoice.toString(QUuid::WithoutBraces);

    struct Case {
        const char* what;
        QJsonObject members;
        std::function<void(const KivoEdits&)> check;
    };
    const Case cases[] = {
        { "voiceovers: only usable records stay, in file order",
            { { "voiceovers",
                QJsonArray { voice(voiceId, QStringLiteral(" a.caf"), 2), voice(voiceId, good, 0),
                    voice(QJsonValue::Undefined, good, 2), voice(voiceId, good, 2), 17,
                    voice(voiceId, QStringLiteral("b.caf"), 3) } } },
            [&](const KivoEdits& e) {
                ASSERT_EQ(e.voiceovers.size(), 2);
                EXPECT_EQ(e.voiceovers[0].file, good);
                EXPECT_EQ(e.voiceovers[0].id, kVoice);
                EXPECT_EQ(e.voiceovers[1].file, QStringLiteral("b.caf"));
            } },
        // File names that could reach another file than one beside the movie are dropped.
        { "voiceovers: names that leave the folder",
            { { "voiceovers",
                QJsonArray { voice(voiceId, QStringLiteral(".."), 2), voice(voiceId, QStringLiteral("."), 2),
                    voice(voiceId, QStringLiteral("../M.mov"), 2), voice(voiceId, QStringLiteral("x:y.caf"), 2),
                    voice(voiceId, good + QChar(0) + QStringLiteral("M.mov"), 2),
                    voice(voiceId, QStringLiteral("a\x1b.caf"), 2), voice(voiceId, good, 2) } } },
            [&](const KivoEdits& e) {
                ASSERT_EQ(e.voiceovers.size(), 1);
                EXPECT_EQ(e.voiceovers[0].file, good);
            } },
        { "voiceovers not a list", { { "voiceovers", QJsonObject {} } },
            [](const KivoEdits& e) { EXPECT_TRUE(e.voiceovers.isEmpty()); } },
        { "aimed zooms: only UUIDs of plan zooms",
            { { "aimedZooms",
                QJsonArray { kZoomB.toString(QUuid::WithoutBraces).toLower(),
                    QStringLiteral("11111111-2222-4333-8444-555555555555"), QStringLiteral("zoom"), 4 } } },
            [](const KivoEdits& e) { EXPECT_EQ(e.aimedZooms, QSet<QUuid> { kZoomB }); } },
        { "aimed zooms not a list", { { "aimedZooms", QStringLiteral("x") } },
            [](const KivoEdits& e) { EXPECT_TRUE(e.aimedZooms.isEmpty()); } },
        { "captions file trimmed", { { "captionsFile", QStringLiteral("  M.captions.json ") } },
            [](const KivoEdits& e) { EXPECT_EQ(e.captionsFile, QStringLiteral("M.captions.json")); } },
        { "captions file with a slash", { { "captionsFile", QStringLiteral("../M.captions.json") } },
            [](const KivoEdits& e) { EXPECT_FALSE(e.captionsFile); } },
        { "captions file with a NUL",
            { { "captionsFile", QStringLiteral("M.mov") + QChar(0) + QStringLiteral(".json") } },
            [](const KivoEdits& e) { EXPECT_FALSE(e.captionsFile); } },
        { "captions file not text", { { "captionsFile", 3 } },
            [](const KivoEdits& e) { EXPECT_FALSE(e.captionsFile); } },
        { "look as a number reads like no look", { { "look", 5 } },
            [&](const KivoEdits& e) { EXPECT_EQ(e.look, KivoLook::fromKivo3(std::nullopt, plan)); } },
        { "look read field by field", { { "look", QJsonObject { { "backdrop", "ember" }, { "padding", 7 } } } },
            [](const KivoEdits& e) {
                EXPECT_EQ(e.look.backdrop, KivoLook::Backdrop::ember);
                EXPECT_EQ(e.look.padding, 1);
                EXPECT_EQ(e.look.bubbleCorner, KivoLook::standard.bubbleCorner);
            } },
        { "writer kept", { { "writtenBy", QStringLiteral("Kivo 4.1") } },
            [](const KivoEdits& e) { EXPECT_EQ(e.writtenBy, QStringLiteral("Kivo 4.1")); } },
        { "writer not text", { { "writtenBy", true } }, [](const KivoEdits& e) { EXPECT_FALSE(e.writtenBy); } },
    };
    for (const Case& c : cases) {
        QJsonObject object = planObject(plan);
        object.insert("version", 2);
        for (auto it = c.members.begin(); it != c.members.end(); ++it)
            object.insert(it.key(), it.value());
        platform::log::Capture log;
        const auto result = decodeBytes(bytesOf(object));
        ASSERT_EQ(result.kind(), KivoEdits::ReadResult::Kind::edits) << c.what;
        EXPECT_EQ(result.edits()->plan, plan) << c.what;
        c.check(*result.edits());
        // Dropped elements of these members are dropped without a word.
        EXPECT_TRUE(log.lines().isEmpty()) << c.what;
    }
}

TEST_F(KivoEditsTest, WriteAndReadBackCompareEqual)
{
    const QString dir = kivo::test::freshFolder();
    const QString movie = dir + QStringLiteral("/Demo 1.mov");
    KivoEdits edits;
    edits.plan = samplePlan();
    edits.voiceovers = { Voiceover {
        kVoice, 1.5, 2, Voiceover::fileName(movie, kVoice, QStringLiteral("caf")), Voiceover::defaultMicUnder } };
    edits.captionsFile = QStringLiteral("Demo 1.captions.json");
    edits.look = KivoLook::standard;
    edits.look.backdrop = KivoLook::Backdrop::meadow;
    edits.aimedZooms = { kZoomB, kZoomA };
    edits.version = -1;
    ASSERT_TRUE(edits.write(movie, QStringLiteral("Kivo 4.2")));

    const QString path = dir + QStringLiteral("/Demo 1.edits.json");
    ASSERT_TRUE(QFile::exists(path));
    const QJsonObject written = QJsonDocument::fromJson(contents(path)).object();
    EXPECT_EQ(written.value("version").toInteger(), 2);
    EXPECT_EQ(written.value("writtenBy").toString(), QStringLiteral("Kivo 4.2"));
    EXPECT_EQ(written.value("aimedZooms").toArray(),
        (QJsonArray {
            kZoomA.toString(QUuid::WithoutBraces).toUpper(), kZoomB.toString(QUuid::WithoutBraces).toUpper() }));
    EXPECT_TRUE(contents(path).contains("0.30000001192092896"));
    // Keys sorted at the top level, as listed for format 2.
    const QStringList keys = written.keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (const char* key : { "aimedZooms", "captionsFile", "cuts", "look", "masks", "skips", "splits", "taps",
             "version", "voiceovers", "writtenBy", "zooms" })
        EXPECT_TRUE(written.contains(QLatin1String(key))) << key;

    const auto read = KivoEdits::read(movie);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::edits);
    KivoEdits expected = edits;
    expected.version = 2;
    expected.writtenBy = QStringLiteral("Kivo 4.2");
    EXPECT_EQ(*read.edits(), expected);
}

TEST_F(KivoEditsTest, FailedWritesLeaveTheOldFileWhole)
{
    const QString dir = kivo::test::freshFolder();
    const QString movie = dir + QStringLiteral("/M.mov");
    const QString path = dir + QStringLiteral("/M.edits.json");
    KivoEdits edits;
    edits.plan = samplePlan();
    ASSERT_TRUE(edits.write(movie, QStringLiteral("Kivo 4.2")));
    const QByteArray before = contents(path);

    {
        KivoEdits bad = edits;
        bad.plan.zooms[0].scale = std::numeric_limits<double>::infinity();
        const auto result = bad.write(movie, QStringLiteral("Kivo 4.2"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, EINVAL);
        EXPECT_FALSE(result.error().message.isEmpty());
    }
    {
        KivoEdits bad = edits;
        bad.voiceovers
            = { Voiceover { kVoice, 1, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("a.caf"), 1 } };
        EXPECT_FALSE(bad.write(movie, QStringLiteral("Kivo 4.2")));
    }
    {
        platform::files::FailWrites fail(dir, ENOSPC);
        KivoEdits changed = edits;
        changed.captionsFile = QStringLiteral("x.json");
        const auto result = changed.write(movie, QStringLiteral("Kivo 4.2"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, ENOSPC);
    }
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList { "M.edits.json" });
}

TEST_F(KivoEditsTest, ReadTellsMissingFromUnreadableFiles)
{
    const QString dir = kivo::test::freshFolder();
    const QString movie = dir + QStringLiteral("/M.mov");
    platform::log::Capture log;

    // A stage file alone is no edits file.
    ASSERT_TRUE(platform::files::writeAtomically(dir + QStringLiteral("/M.stage.json"), "{}"));
    EXPECT_EQ(KivoEdits::read(movie).kind(), KivoEdits::ReadResult::Kind::none);

    // Something at the path that cannot be read as a file.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("M.edits.json")));
    const auto result = KivoEdits::read(movie);
    ASSERT_EQ(result.kind(), KivoEdits::ReadResult::Kind::unreadable);
    EXPECT_TRUE(result.sentence().startsWith(QStringLiteral(
        "M.edits.json is on disk but could not be read, so this kivo falls back to its automatic edit.")))
        << result.sentence().toStdString();
    // Reading reports; it neither logs nor touches the file.
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/M.edits.json")).isDir());

    // A file past the read cap is refused for its size, and the sentence says so.
    ASSERT_TRUE(QDir(dir).rmdir(QStringLiteral("M.edits.json")));
    {
        QFile huge(dir + QStringLiteral("/M.edits.json"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(platform::files::kSidecarReadCapBytes + 1));
    }
    const auto tooLarge = KivoEdits::read(movie);
    ASSERT_EQ(tooLarge.kind(), KivoEdits::ReadResult::Kind::unreadable);
    EXPECT_EQ(tooLarge.sentence(),
        QStringLiteral("M.edits.json is on disk but larger than the 16 MB Kivo reads for a kivo's edits, so this kivo "
                       "falls back to its automatic edit. The file is left as it is; edits Kivo writes stay far below "
                       "that size."));
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/M.edits.json")).size(), platform::files::kSidecarReadCapBytes + 1);
}

TEST_F(KivoEditsTest, StripObjectsListZoomsSpedUpSkipsBlursAndVoiceovers)
{
    KivoEdits edits;
    edits.plan.zooms = { zoomBlock(kZoomA, 3, 5) };
    SkipDecision kept;
    kept.span = IdleSpan { 1, 2 };
    kept.keep = true;
    SkipDecision sped;
    sped.span = IdleSpan { 12.3456, 14 };
    SkipDecision early;
    early.span = IdleSpan { 0.0009, 0.5 };
    edits.plan.skips = { kept, sped, early };
    MaskRegion mask;
    mask.id = kMask;
    mask.start = 3;
    mask.end = 4;
    mask.style = MaskRegion::Style::pixelate;
    edits.plan.masks = { mask };
    edits.voiceovers = { Voiceover { kVoice, 4, 2.5, QStringLiteral("v.caf"), 1 } };

    using Kind = StripObject::Kind;
    const QList<StripObject> expected {
        { Kind::skip, QStringLiteral("skip-0"), 0.0009, 0.5, 0 },
        { Kind::zoom, kZoomA.toString(QUuid::WithoutBraces).toUpper(), 3, 5, 0 },
        { Kind::blur, kMask.toString(QUuid::WithoutBraces).toUpper(), 3, 4, 1 },
        { Kind::voiceover, kVoice.toString(QUuid::WithoutBraces).toUpper(), 4, 6.5, 1 },
        { Kind::skip, QStringLiteral("skip-12345"), 12.3456, 14, 0 },
    };
    EXPECT_EQ(edits.stripObjects(), expected);
    EXPECT_TRUE(KivoEdits {}.stripObjects().isEmpty());
}

TEST_F(KivoEditsTest, AFileWithoutALookTakesItFromTheOlderStageFile)
{
    const QString dir = kivo::test::freshFolder();
    const QString movie = dir + QStringLiteral("/Old.mov");
    const QString stagePath = dir + QStringLiteral("/Old.stage.json");
    const EditPlan plan = samplePlan();
    ASSERT_TRUE(plan.write(movie));

    StageSpec stage;
    stage.paddingPX = 56;
    stage.cornersPX = 10;
    stage.shadowPercent = 35;
    const auto stageJson = stage.toJSON();
    ASSERT_TRUE(stageJson);
    ASSERT_TRUE(platform::files::writeAtomically(stagePath, QJsonDocument(*stageJson).toJson()));
    const QByteArray stageBytes = contents(stagePath);

    auto read = KivoEdits::read(movie);
    ASSERT_EQ(read.kind(), KivoEdits::ReadResult::Kind::edits);
    EXPECT_EQ(read.edits()->look, KivoLook::fromKivo3(stage, plan));
    EXPECT_EQ(read.edits()->look.padding, 0.35);

    // A look in the file wins over the stage file.
    KivoEdits withLook = *read.edits();
    withLook.look = KivoLook::standard;
    ASSERT_TRUE(withLook.write(movie, QStringLiteral("Kivo 4.2")));
    EXPECT_EQ(KivoEdits::read(movie).edits()->look, KivoLook::standard);

    // A stage file that does not read is as good as none.
    ASSERT_TRUE(plan.write(movie));
    ASSERT_TRUE(platform::files::writeAtomically(stagePath, "[]"));
    EXPECT_EQ(KivoEdits::read(movie).edits()->look, KivoLook::fromKivo3(std::nullopt, plan));
    // Reading never touches the stage file either.
    ASSERT_TRUE(platform::files::writeAtomically(stagePath, stageBytes));
    KivoEdits::read(movie);
    EXPECT_EQ(contents(stagePath), stageBytes);
}

TEST_F(KivoEditsTest, ADamagedPlanInAFormatTwoFileKeepsTheRestAndNamesTheFile)
{
    const EditPlan plan = samplePlan();
    QJsonObject object = planObject(plan);
    object.insert("version", 2);
    object.insert("writtenBy", QStringLiteral("Kivo 4.1"));
    object.insert("zooms", QStringLiteral("not a list"));
    object.insert(
        "cuts", QJsonArray { QJsonObject { { "id", "C0000000-0000-4000-8000-000000000001" }, { "start", 2 } } });
    object.insert("voiceovers", QJsonArray { Voiceover { kVoice, 1, 2, QStringLiteral("v.caf"), 1 }.toJson() });
    object.insert("captionsFile", QStringLiteral("M.captions.json"));
    object.insert("look", QJsonObject { { "backdrop", "paper" } });
    object.insert("aimedZooms", QJsonArray { kZoomA.toString(QUuid::WithoutBraces) });

    platform::log::Capture log;
    const auto result = decodeBytes(bytesOf(object));
    ASSERT_EQ(result.kind(), KivoEdits::ReadResult::Kind::edits);
    const KivoEdits& e = *result.edits();
    // What the plan could not read is gone, and with it the aimed id of a zoom that no longer exists.
    EXPECT_TRUE(e.plan.zooms.empty());
    EXPECT_TRUE(e.plan.cuts.empty());
    EXPECT_TRUE(e.aimedZooms.isEmpty());
    EXPECT_EQ(e.plan.skips, plan.skips);
    EXPECT_EQ(e.plan.trimIn, plan.trimIn);
    // The members of the edits file itself survive.
    EXPECT_EQ(e.version, 2);
    EXPECT_EQ(e.writtenBy, QStringLiteral("Kivo 4.1"));
    EXPECT_EQ(e.voiceovers.size(), 1);
    EXPECT_EQ(e.captionsFile, QStringLiteral("M.captions.json"));
    EXPECT_EQ(e.look.backdrop, KivoLook::Backdrop::paper);
    // One line per kind of loss, each naming the file.
    ASSERT_EQ(log.lines().size(), 2) << log.lines().join(u'\n').toStdString();
    for (const QString& line : log.lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("Kivo: M.edits.json"))) << line.toStdString();
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("is missing one of its times and was left out")));
}
