#include "suite/graph/Moment.h"
#include "suite/graph/SuiteGraphReader.h"
#include "suite/graph/SuiteGraphWriter.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace suite;
using namespace std::chrono;

namespace
{

Instant at(const char* text)
{
    return *Moment::parseTimestamp(QString::fromUtf8(text));
}

Moment moment(const QString& app, const char* ts, const QString& title = QStringLiteral("t"),
    std::optional<QString> source = std::nullopt)
{
    Moment m;
    m.ts = at(ts);
    m.app = app;
    m.kind = Moment::Kind::recorded;
    m.title = title;
    m.source = std::move(source);
    return m;
}

std::unique_ptr<SuiteGraphWriter> writer(const QString& root, const QString& app = QStringLiteral("kivo"),
    qint64 limit = SuiteGraph::defaultMaxStreamBytes, bool sensitive = false)
{
    auto made = SuiteGraphWriter::make(app, sensitive, root, limit);
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

QStringList titles(const QList<Moment>& moments)
{
    QStringList list;
    for (const Moment& m : moments)
        list.append(m.app + u':' + m.title);
    return list;
}

MomentQuery everything()
{
    MomentQuery query;
    query.includeSensitive = true;
    return query;
}

} // namespace

TEST(MomentLine, WritesSortedCompactKeysAndLeavesOutWhatIsEmpty)
{
    Moment plain = moment("kivo", "2025-01-31T09:20:30Z", "a/b \"quoted\"\nnext");
    EXPECT_EQ(*plain.jsonLine(),
        R"({"app":"kivo","kind":"recorded","schemaVersion":1,"title":"a/b \"quoted\"\nnext","ts":"2025-01-31T09:20:30.000Z"})");

    Moment full = plain;
    full.title = QString();
    full.detail = QStringLiteral("01:35 · Display");
    full.entities = { Moment::Entity::document("clip.mp4") };
    full.sensitive = true;
    full.source = QStringLiteral("Talk");
    full.retracts = Moment::Retraction { "kivo", at("2025-01-31T09:00:00.5Z"), std::nullopt };
    EXPECT_EQ(*full.jsonLine(),
        QStringLiteral(
            R"({"app":"kivo","detail":"01:35 · Display","entities":[{"name":"clip.mp4","type":"document"}],)"
            R"("kind":"recorded","retracts":{"app":"kivo","ts":"2025-01-31T09:00:00.500Z"},)"
            R"("schemaVersion":1,"sensitive":true,"source":"Talk","title":"","ts":"2025-01-31T09:20:30.000Z"})"));
    EXPECT_EQ(*Moment::fromJsonLine(*full.jsonLine()), full);
    EXPECT_EQ(*Moment::fromJsonLine(*plain.jsonLine()), plain);

    Moment broken = plain;
    broken.title = QString(QChar(0xD800));
    EXPECT_EQ(broken.jsonLine().error(), Moment::LineError::notUTF8);
}

TEST(MomentLine, TimestampsKeepMillisecondsAndReadBothForms)
{
    const Instant fine = at("2025-01-31T09:20:30.123456Z");
    EXPECT_EQ(Moment::formatTimestamp(fine), "2025-01-31T09:20:30.123Z");
    const Moment written = moment("kivo", "2025-01-31T09:20:30.123456Z");
    const Moment back = *Moment::fromJsonLine(*written.jsonLine());
    EXPECT_NE(back, written); // the text keeps milliseconds only
    EXPECT_EQ(back.ts, at("2025-01-31T09:20:30.123Z"));

    EXPECT_EQ(at("2025-01-31T10:20:30+01:00"), at("2025-01-31T09:20:30Z"));
    EXPECT_EQ(Moment::formatTimestamp(at("1999-12-31T23:59:59.999Z")), "1999-12-31T23:59:59.999Z");
    for (const char* bad : { "2025-01-31 09:20:30Z", "2025-01-31T09:20:30", "2025-02-30T09:20:30Z",
             "2025-01-31T09:20:30.Z", "2025-01-31T09:20:30Zx", "" })
        EXPECT_FALSE(Moment::parseTimestamp(QString::fromUtf8(bad))) << bad;

    const auto rejected
        = Moment::fromJsonLine(QStringLiteral(R"({"ts":"2025-01-31 09:20:30Z","app":"a","kind":"k","title":""})"));
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().key, "ts");
    EXPECT_EQ(rejected.error().description, "Timestamp is not ISO8601: \"2025-01-31 09:20:30Z\"");
}

// The clock counts nanoseconds from 1970 in 64 bits: about 1677-09-21 to 2262-04-11.
// A time outside that is refused, never wrapped into another date.
TEST(MomentLine, TimestampsOutsideTheClockAreRefused)
{
    for (const char* bad :
        { "9999-12-31T23:59:59Z", "2262-04-11T23:47:17Z", "2262-04-11T23:47:16-01:00", "3000-01-01T00:00:00Z",
            "1677-09-21T00:12:43Z", "1677-09-21T00:12:45+01:00", "0000-01-01T00:00:00Z", "1000-06-15T12:00:00.5Z" })
        EXPECT_FALSE(Moment::parseTimestamp(QString::fromUtf8(bad))) << bad;
    for (const char* good : { "2262-04-11T23:47:15.999Z", "2262-04-12T00:47:15+01:00", "1677-09-21T00:12:45.000Z",
             "1970-01-01T00:00:00.000Z" }) {
        const auto ts = Moment::parseTimestamp(QString::fromUtf8(good));
        ASSERT_TRUE(ts) << good;
        EXPECT_EQ(Moment::parseTimestamp(Moment::formatTimestamp(*ts)), ts) << good;
    }
    EXPECT_EQ(Moment::formatTimestamp(at("2262-04-12T00:47:15+01:00")), "2262-04-11T23:47:15.000Z");

    QFile file(QDir(kivo::test::sourceDir()).filePath("tests/suite/graph/fixtures/moment-ts-year-9999.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto read = Moment::fromJsonLine(QString::fromUtf8(file.readAll()).trimmed());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().key, "ts");
}

TEST(MomentLine, ReadsTolerantlyWhereAllowedAndRejectsWrongTypes)
{
    const QString head = QStringLiteral(R"("ts":"2025-01-31T09:20:30Z","app":"kivo","kind":"noted","title":"x")");
    const auto read = [&](const QString& rest) { return Moment::fromJsonLine(u'{' + head + rest + u'}'); };

    const auto odd = read(QStringLiteral(
        R"(,"entities":[{"type":"person","name":"A"},5,{"type":"place"},{"name":"B","type":"lamp"}],"retracts":[1],"extra":3)"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->schemaVersion, 1);
    EXPECT_FALSE(odd->kind.isKnown());
    EXPECT_EQ(odd->entities, (QList<Moment::Entity> { { "person", "A" }, { "lamp", "B" } }));
    EXPECT_FALSE(odd->retracts);
    EXPECT_EQ(read(QStringLiteral(R"(,"entities":"x","schemaVersion":2)"))->schemaVersion, 2);
    EXPECT_FALSE(read(QStringLiteral(R"(,"retracts":{"app":"kivo","ts":"soon"})"))->retracts);

    for (const char* bad :
        { R"(,"sensitive":"yes")", R"(,"detail":4)", R"(,"source":true)", R"(,"schemaVersion":1.5)" })
        EXPECT_FALSE(read(QString::fromUtf8(bad))) << bad;
    for (const char* bad : { "[1]", "5", "\"text\"", R"({"ts":"2025-01-31T09:20:30Z","app":"kivo","kind":"k"})" })
        EXPECT_FALSE(Moment::fromJsonLine(QString::fromUtf8(bad))) << bad;
}

TEST(Retraction, ClaimsBySourceOrByMillisecondWithinOneApp)
{
    const Moment withA = moment("kivo", "2025-01-01T00:00:05Z", "a", "A");
    const Moment withB = moment("kivo", "2025-01-01T00:00:01Z", "b", "B");
    const Moment bare = moment("kivo", "2025-01-01T00:00:01.0004Z", "bare");
    const Moment::Retraction bySource { "kivo", at("2025-01-01T00:00:01Z"), QStringLiteral("A") };
    const Moment::Retraction byInstant { "kivo", at("2025-01-01T00:00:01Z"), std::nullopt };

    struct Case {
        const Moment::Retraction& retraction;
        const Moment& target;
        bool claimed;
    };
    const Moment other = moment("ostrel", "2025-01-01T00:00:01Z", "o", "A");
    const Case cases[] = {
        { bySource, withA, true }, // same source, other instant
        { bySource, bare, true }, // the moment has no source: same millisecond
        { bySource, withB, false }, // other source at its own instant
        { byInstant, withB, true }, { byInstant, bare, true }, { byInstant, withA, false },
        { bySource, other, false }, // never another app
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.retraction.claims(c.target), c.claimed) << c.target.title.toStdString();
        Moment::Retraction::Index index;
        index.insert(c.retraction);
        index.insert(c.retraction);
        EXPECT_EQ(index.claims(c.target), c.claimed) << c.target.title.toStdString();
    }

    Moment::Retraction::Index index;
    EXPECT_TRUE(index.isEmpty());
    EXPECT_FALSE(index.claims(withA));
    index.insert(byInstant);
    EXPECT_EQ(index.byInstant().size(), 1);
    EXPECT_TRUE(index.bySource().isEmpty());

    // Keys coincide, apps differ.
    const Moment::Retraction piped { "a|b", at("2025-01-01T00:00:01Z"), QStringLiteral("c") };
    EXPECT_FALSE(piped.claims(moment("a", "2025-01-02T00:00:00Z", "p", "b|c")));
}

TEST(SuiteGraphWriter, RefusesBadSlugsForeignAndSensitiveMoments)
{
    for (const char* slug : { "", "Kivo", "ki-vo", "ki_vo", "ki vo", "kivé" }) {
        const auto made = SuiteGraphWriter::make(QString::fromUtf8(slug), false, "/tmp", 1);
        ASSERT_FALSE(made) << slug;
        EXPECT_EQ(made.error(), SuiteGraphError::invalidAppSlug(QString::fromUtf8(slug)));
    }
    EXPECT_EQ(SuiteGraphError::invalidAppSlug("Kivo").errorDescription(),
        "\"Kivo\" is not a valid app slug: use lowercase letters and digits only (for example \"kivo\").");
    EXPECT_TRUE(SuiteGraphWriter::make("app2", false, "/tmp", 1));

    const QString root = kivo::test::freshFolder() + "/graph";
    auto kivo = writer(root);
    Moment foreign = moment("ostrel", "2025-01-01T00:00:00Z");
    foreign.sensitive = true;
    EXPECT_EQ(std::get<SuiteGraphError>(kivo->append(foreign).error()), SuiteGraphError::appMismatch("ostrel", "kivo"));
    Moment secret = moment("kivo", "2025-01-01T00:00:00Z");
    secret.sensitive = true;
    EXPECT_EQ(std::get<SuiteGraphError>(kivo->append(secret).error()), SuiteGraphError::sensitiveNotEnabled("kivo"));
    EXPECT_FALSE(QFileInfo::exists(root));

    // Bookkeeping is written even so.
    ASSERT_TRUE(kivo->retract(at("2025-01-01T00:00:00Z"), std::nullopt, at("2025-01-02T00:00:00Z")));
    EXPECT_EQ(kivo::test::contents(SuiteGraph::streamPath(root, "kivo")),
        R"({"app":"kivo","kind":"retracted","retracts":{"app":"kivo","ts":"2025-01-01T00:00:00.000Z"},)"
        R"("schemaVersion":1,"sensitive":true,"title":"","ts":"2025-01-02T00:00:00.000Z"})"
        "\n");
}

TEST(SuiteGraph, TheGraphFolderLiesInTheSuitesDataFolder)
{
    EXPECT_EQ(SuiteGraph::defaultRootURL(), qEnvironmentVariable("XDG_DATA_HOME") + "/OstrelSuite/graph");
    EXPECT_EQ(SuiteGraph::root("/home/ana"), SuiteGraph::defaultRootURL());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(SuiteGraph::root("/home/ana"), "/home/ana/.local/share/OstrelSuite/graph");
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_FALSE(QFileInfo::exists(SuiteGraph::defaultRootURL()));
}

TEST(SuiteGraphWriter, StreamsAreTheUsersOwnAndRotateAtTheLimit)
{
    const QString root = kivo::test::freshFolder() + "/deep/graph";
    const QString stream = SuiteGraph::streamPath(root, "kivo");
    const QString rotated = SuiteGraph::rotatedStreamPath(root, "kivo");
    const Moment m = moment("kivo", "2025-01-01T00:00:00Z", "x");
    const qint64 lineBytes = m.jsonLine()->toUtf8().size() + 1;

    auto kivo = writer(root, "kivo", 2 * lineBytes);
    ASSERT_TRUE(kivo->append(m));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(stream).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(kivo->append(m)); // exactly the limit: no rotation
    EXPECT_EQ(QFileInfo(stream).size(), 2 * lineBytes);
    EXPECT_FALSE(QFileInfo::exists(rotated));
    ASSERT_TRUE(kivo->append(m)); // past it: the stream becomes the rotated file
    EXPECT_EQ(QFileInfo(rotated).size(), 2 * lineBytes);
    EXPECT_EQ(QFileInfo(stream).size(), lineBytes);

    // A limit below one byte is one byte: every append to a non-empty stream rotates.
    auto tiny = writer(root, "tiny", 0);
    ASSERT_TRUE(tiny->append(moment("tiny", "2025-01-01T00:00:00Z", "first")));
    ASSERT_TRUE(tiny->append(moment("tiny", "2025-01-01T00:00:01Z", "second")));
    EXPECT_TRUE(kivo::test::contents(SuiteGraph::rotatedStreamPath(root, "tiny")).contains("first"));
    EXPECT_TRUE(kivo::test::contents(SuiteGraph::streamPath(root, "tiny")).contains("second"));

    // An interrupted line stays apart; the next moment starts on a line of its own.
    kivo::test::put(SuiteGraph::streamPath(root, "cut"), "{\"app\":\"cut\",\"ki");
    auto cut = writer(root, "cut");
    ASSERT_TRUE(cut->append(moment("cut", "2025-01-01T00:00:00Z")));
    EXPECT_TRUE(kivo::test::contents(SuiteGraph::streamPath(root, "cut")).startsWith("{\"app\":\"cut\",\"ki\n{"));

    // A file where the folder belongs.
    const QString blocked = kivo::test::freshFolder("blocked");
    kivo::test::put(blocked + "/graph", "not a folder");
    auto lost = writer(blocked + "/graph");
    const auto failed = lost->append(moment("kivo", "2025-01-01T00:00:00Z"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<SuiteGraphError>(failed.error()).kind, SuiteGraphError::Kind::cannotOpenStream);
    EXPECT_EQ(std::get<SuiteGraphError>(failed.error()).posixError, ENOTDIR);
}

TEST(SuiteGraphReader, MergesAppsInTimeOrderAndReadsTheRotatedFileFirst)
{
    const QString root = kivo::test::freshFolder() + "/graph";
    SuiteGraphReader reader(root);
    EXPECT_TRUE(reader.appsPresent().isEmpty());
    EXPECT_TRUE(reader.moments(everything(), true).all().isEmpty());
    EXPECT_TRUE(reader.retractions().isEmpty());

    ASSERT_TRUE(QDir().mkpath(root));
    const auto line = [](const Moment& m) { return m.jsonLine()->toUtf8() + '\n'; };
    kivo::test::put(
        SuiteGraph::rotatedStreamPath(root, "quennet"), line(moment("quennet", "2025-01-01T00:00:09Z", "old")));
    kivo::test::put(SuiteGraph::streamPath(root, "quennet"),
        line(moment("quennet", "2025-01-01T00:00:01Z", "new")) + "\n   \n{broken\n"
            + line(moment("quennet", "2025-01-01T00:00:02Z", "same")).chopped(1));
    kivo::test::put(
        SuiteGraph::rotatedStreamPath(root, "ostrel"), line(moment("ostrel", "2025-01-01T00:00:00Z", "orphan")));
    kivo::test::put(SuiteGraph::streamPath(root, "kivo"),
        line(moment("kivo", "2025-01-01T00:00:02Z", "same"))
            + line(moment("quennet", "2025-01-01T00:00:03Z", "planted")));
    kivo::test::put(root + "/Bad.moments.jsonl", line(moment("Bad", "2025-01-01T00:00:00Z")));
    kivo::test::put(root + "/.moments.jsonl", line(moment("", "2025-01-01T00:00:00Z")));

    EXPECT_EQ(reader.appsPresent(), (QStringList { "kivo", "quennet" }));
    // Within an app the file order holds; across apps the earliest head, then the smaller slug.
    EXPECT_EQ(titles(reader.moments(everything(), true).all()),
        (QStringList { "kivo:same", "quennet:old", "quennet:new", "quennet:same" }));

    MomentQuery onlyKivo = everything();
    onlyKivo.apps = QSet<QString> { "kivo" };
    EXPECT_EQ(titles(reader.moments(onlyKivo, true).all()), (QStringList { "kivo:same" }));
}

TEST(SuiteGraphReader, QueriesFilterByKindEntityTimeAndSensitivity)
{
    const QString root = kivo::test::freshFolder() + "/graph";
    auto kivo = writer(root, "kivo", SuiteGraph::defaultMaxStreamBytes, true);
    ASSERT_TRUE(kivo->record(
        "exported", "e", std::nullopt, { Moment::Entity::document("Clip.MP4") }, false, at("2025-01-01T00:00:01Z")));
    ASSERT_TRUE(kivo->record(
        "met", "m", std::nullopt, { Moment::Entity::person("clip.mp4") }, false, at("2025-01-01T00:00:02Z")));
    ASSERT_TRUE(kivo->record("recorded", "s", std::nullopt, {}, true, at("2025-01-01T00:00:03Z")));
    ASSERT_TRUE(kivo->retract(at("2025-01-09T00:00:00Z"), std::nullopt, at("2025-01-01T00:00:04Z")));
    SuiteGraphReader reader(root);

    const auto run = [&](auto edit) {
        MomentQuery query;
        edit(query);
        QStringList list;
        for (const Moment& m : reader.moments(query, false).all())
            list.append(m.title.isEmpty() ? m.kind.rawValue : m.title);
        return list;
    };
    EXPECT_EQ(run([](MomentQuery&) {}), (QStringList { "e", "m" }));
    EXPECT_EQ(run([](MomentQuery& q) { q.includeSensitive = true; }), (QStringList { "e", "m", "s" }));
    EXPECT_EQ(run([](MomentQuery& q) { q.entityName = "CLIP.mp4"; }), (QStringList { "e", "m" }));
    EXPECT_EQ(run([](MomentQuery& q) {
        q.entityName = "clip.mp4";
        q.entityType = Moment::Entity::Kind::person;
    }),
        (QStringList { "m" }));
    EXPECT_EQ(run([](MomentQuery& q) {
        q.from = at("2025-01-02T00:00:00Z");
        q.to = at("2025-01-02T00:00:00Z");
    }),
        QStringList {});
    EXPECT_EQ(run([](MomentQuery& q) {
        q.from = at("2025-01-01T00:00:02Z");
        q.to = at("2025-01-01T00:00:02Z");
    }),
        (QStringList { "m" }));
    EXPECT_EQ(run([](MomentQuery& q) { q.kinds = QList<Moment::Kind> { "retracted" }; }), QStringList {});
    EXPECT_EQ(run([](MomentQuery& q) {
        q.kinds = QList<Moment::Kind> { "retracted" };
        q.includeSensitive = true;
    }),
        (QStringList { "retracted" }));
}

TEST(SuiteGraphReader, RetractionsStandUntilRestoredAndOnlyForTheirOwnApp)
{
    const QString root = kivo::test::freshFolder() + "/graph";
    auto kivo = writer(root);
    const Moment target = *kivo->record("recorded", "talk", std::nullopt, {}, false, at("2025-01-01T00:00:01Z"));
    ASSERT_TRUE(kivo->record("recorded", "other", std::nullopt, {}, false, at("2025-01-01T00:00:02Z")));
    SuiteGraphReader reader(root);
    const auto visible
        = [&](bool honor) { return titles(reader.moments(everything(), honor).all()).filter("kivo:t").size(); };

    ASSERT_TRUE(kivo->retract(target.ts, std::nullopt, at("2025-01-02T00:00:00Z")));
    EXPECT_EQ(visible(true), 0);
    EXPECT_EQ(visible(false), 1);
    ASSERT_TRUE(kivo->restore(target.ts, std::nullopt, at("2025-01-03T00:00:00Z")));
    EXPECT_EQ(visible(true), 1);
    ASSERT_TRUE(kivo->retract(target.ts, std::nullopt, at("2025-01-04T00:00:00Z")));
    EXPECT_EQ(visible(true), 0);
    ASSERT_TRUE(kivo->restore(target.ts, std::nullopt, at("2025-01-05T00:00:00Z")));

    // Another app's stream cannot hide kivo's moments, neither in its own name nor in kivo's.
    Moment forged;
    forged.ts = at("2025-01-06T00:00:00Z");
    forged.kind = Moment::Kind::retracted;
    forged.sensitive = true;
    forged.retracts = Moment::Retraction { "kivo", target.ts, std::nullopt };
    forged.app = "kivo";
    QByteArray lines = forged.jsonLine()->toUtf8() + '\n';
    forged.app = "evil";
    lines += forged.jsonLine()->toUtf8() + '\n';
    kivo::test::put(SuiteGraph::streamPath(root, "evil"), lines);
    EXPECT_EQ(visible(true), 1);
    EXPECT_TRUE(reader.retractions().isEmpty());
}

TEST(ChainedLineReader, BoundsTheBytesOfOneLine)
{
    const QString folder = kivo::test::freshFolder();
    const QByteArray longLine(100, 'x');
    kivo::test::put(folder + "/a", "one\r\n" + longLine + "\ntwo\n" + QByteArray(64, 'y') + "\n" + longLine);
    kivo::test::put(folder + "/b", "three\n\xff\n");
    ChainedLineReader reader({ folder + "/a", folder + "/missing", folder + "/b" }, 64, 16);
    QStringList lines;
    while (auto line = reader.nextLine())
        lines.append(*line);
    // A line of exactly the limit is whole; longer ones go, an unterminated one ends its file.
    EXPECT_EQ(lines, (QStringList { "one\r", "two", QString(64, u'y'), "three", QString(QChar(0xFFFD)) }));
}

// A stream name that leads to a device is passed over: /dev/zero would feed the
// reader for ever, a folder has no lines.
TEST(ChainedLineReader, ReadsRegularFilesOnly)
{
    const QString folder = kivo::test::freshFolder();
    kivo::test::put(folder + "/a", "one\n");
    kivo::test::put(folder + "/b", "two\n");
    ASSERT_TRUE(QFile::link("/dev/zero", folder + "/zero"));
    ASSERT_TRUE(QDir(folder).mkdir("inner"));
    auto lines = std::make_shared<std::promise<QStringList>>();
    std::future<QStringList> done = lines->get_future();
    // On a thread of its own, so that a reader that never ends fails this test instead of hanging it.
    std::thread([folder, lines] {
        ChainedLineReader reader(
            { folder + "/a", folder + "/zero", folder + "/inner", "/dev/zero", folder + "/b" }, 64, 16);
        QStringList read;
        while (auto line = reader.nextLine())
            read.append(*line);
        lines->set_value(read);
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the reader never ended";
    EXPECT_EQ(done.get(), (QStringList { "one", "two" }));
}
