#include "platform/defaults/Defaults.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <limits>

using platform::Defaults;

namespace
{

// A second process that writes one key: this same test program, run with a
// filter that picks the ChildProcess test and the key and value in its environment.
int writeFromAnotherProcess(const QString& suite, const QString& key, const QString& kind, const QString& value)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVO_DEFAULTS_CHILD", suite + "|" + key + "|" + kind + "|" + value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=DefaultsChild.WritesOneKey" });
    child.waitForFinished(30000);
    return child.exitCode();
}

// The settings file of a fresh suite, as a person writes it by hand.
QString personWrites(const QString& suite, const QByteArray& json)
{
    const QString path = Defaults(suite).filePath();
    kivo::test::put(path, json);
    return path;
}

QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(kivo::test::contents(path)).object();
}

// The stored value, or an invalid QVariant when there is none.
QVariant stored(const Defaults& store, const QString& key)
{
    return store.object(key).value_or(QVariant());
}

} // namespace

TEST(DefaultsChild, WritesOneKey)
{
    const QString spec = qEnvironmentVariable("KIVO_DEFAULTS_CHILD");
    if (spec.isEmpty())
        GTEST_SKIP() << "runs only as the second process of another test";
    const QStringList parts = spec.split('|');
    Defaults store(parts[0]);
    QVariant value;
    if (parts[2] == "bool")
        value = parts[3] == "true";
    else if (parts[2] == "integer")
        value = parts[3].toLongLong();
    else
        value = parts[3];
    ASSERT_TRUE(store.set(parts[1], value));
}

TEST(Defaults, ValuesKeepTheirTypes)
{
    Defaults store("kivo.test.types");
    const QDateTime when = QDateTime::fromString("2026-12-13T05:25:33.250Z", Qt::ISODateWithMs);
    ASSERT_TRUE(store.set("flag", true));
    ASSERT_TRUE(store.set("rate", 30));
    ASSERT_TRUE(store.set("big", Q_INT64_C(9007199254740993)));
    ASSERT_TRUE(store.set("ratio", 0.5));
    ASSERT_TRUE(store.set("name", QString("1080p")));
    ASSERT_TRUE(store.set("when", when));
    ASSERT_TRUE(store.set("blob", QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(store.set("list", QVariantList { true, 2, QString("three") }));
    ASSERT_TRUE(store.set("map", QVariantMap { { "a", 1.5 } }));

    Defaults reread("kivo.test.types"); // a fresh reader sees the same types
    EXPECT_EQ(reread.boolValue("flag"), true);
    EXPECT_EQ(reread.integerValue("rate"), 30);
    EXPECT_EQ(reread.integerValue("big"), Q_INT64_C(9007199254740993));
    EXPECT_EQ(reread.doubleValue("ratio"), 0.5);
    EXPECT_EQ(reread.stringValue("name"), QString("1080p"));
    EXPECT_EQ(reread.object("when")->toDateTime(), when);
    EXPECT_EQ(reread.object("blob")->toByteArray(), QByteArray("\x00\x01\xff", 3));
    const QVariantList list = reread.object("list")->toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].metaType().id(), QMetaType::Bool);
    EXPECT_EQ(list[1].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(reread.object("map")->toMap().value("a").toDouble(), 1.5);

    // A value of one type never reads as another; only a whole number is both.
    EXPECT_FALSE(reread.boolValue("name"));
    EXPECT_FALSE(reread.integerValue("flag"));
    EXPECT_FALSE(reread.integerValue("ratio"));
    EXPECT_FALSE(reread.doubleValue("name"));
    EXPECT_EQ(reread.doubleValue("rate"), 30.0);
    EXPECT_FALSE(reread.object("missing"));

    ASSERT_TRUE(store.remove("flag"));
    EXPECT_FALSE(reread.object("flag"));
    EXPECT_FALSE(store.set("bad", QVariant::fromValue(QPointF(1, 2))));
    EXPECT_FALSE(store.set("nan", std::nan("")));
}

TEST(Defaults, ABoolWrittenByAnotherProcessStaysABool)
{
    Defaults store("kivo.test.cross");
    ASSERT_EQ(writeFromAnotherProcess("kivo.test.cross", "micEnabled", "bool", "false"), 0);
    EXPECT_EQ(store.boolValue("micEnabled"), false);
    ASSERT_EQ(writeFromAnotherProcess("kivo.test.cross", "captureFrameRate", "integer", "30"), 0);
    EXPECT_EQ(store.integerValue("captureFrameRate"), 30);
    EXPECT_EQ(store.boolValue("micEnabled"), false); // the other process kept the earlier key
}

TEST(Defaults, AWriteFromAnotherProcessIsSignalled)
{
    Defaults store("kivo.test.signal");
    ASSERT_TRUE(store.set("keycaps", false));
    QStringList seen;
    QObject::connect(&store, &Defaults::changed, [&](const QString& key) { seen << key; });
    ASSERT_EQ(writeFromAnotherProcess("kivo.test.signal", "keycaps", "bool", "true"), 0);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return seen.contains("keycaps"); }));
    EXPECT_EQ(store.boolValue("keycaps"), true);
}

TEST(Defaults, ADamagedFileReadsAsEmptyAndIsReplacedOnWrite)
{
    Defaults store("kivo.test.damaged");
    ASSERT_TRUE(store.set("x", 1));
    {
        QFile f(store.filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not json");
    }
    platform::log::Capture log;
    Defaults reread("kivo.test.damaged");
    EXPECT_FALSE(reread.object("x"));
    EXPECT_EQ(log.lines().size(), 1);
    ASSERT_TRUE(reread.set("y", true));
    EXPECT_EQ(Defaults("kivo.test.damaged").boolValue("y"), true);
}

TEST(Defaults, APersonsPlainFileReadsAsItsKinds)
{
    // The settings a person writes by hand, with no type tags.
    const QByteArray file = R"({
        "countdown": false,
        "countdownSeconds": 5,
        "keepRaw": false,
        "micEnabled": true,
        "captureQuality": "1080p",
        "shadow": 0.75,
        "zoom": 2,
        "captureFrameRate": 30.0,
        "exponent": 1e3,
        "tooBigForAnInteger": 1e300,
        "negative": -7,
        "recent": ["a", 2, true, {"x": 0.5}],
        "window": {"width": 800, "title": "Kivo", "nested": {"on": false}}
    })";
    personWrites("kivo.test.plain", file);
    Defaults store("kivo.test.plain");

    EXPECT_EQ(store.boolValue("countdown"), false);
    EXPECT_EQ(store.integerValue("countdownSeconds"), 5);
    EXPECT_EQ(store.boolValue("keepRaw"), false);
    EXPECT_EQ(store.boolValue("micEnabled"), true);
    EXPECT_EQ(store.stringValue("captureQuality"), QString("1080p"));
    EXPECT_EQ(store.doubleValue("shadow"), 0.75);
    EXPECT_EQ(store.integerValue("negative"), -7);

    // A whole number is both: an integer setting takes 30.0, a double setting takes 2.
    const struct {
        const char* key;
        std::optional<qint64> integer;
        std::optional<double> number;
    } numbers[] = {
        { "zoom", 2, 2.0 },
        { "captureFrameRate", 30, 30.0 },
        { "exponent", 1000, 1000.0 },
        { "countdownSeconds", 5, 5.0 },
        { "shadow", std::nullopt, 0.75 },
        { "tooBigForAnInteger", std::nullopt, 1e300 },
        { "countdown", std::nullopt, std::nullopt },
        { "captureQuality", std::nullopt, std::nullopt },
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(store.integerValue(n.key), n.integer) << n.key;
        EXPECT_EQ(store.doubleValue(n.key), n.number) << n.key;
    }

    const QVariantList recent = stored(store, "recent").toList();
    ASSERT_EQ(recent.size(), 4);
    EXPECT_EQ(recent[0], QVariant(QString("a")));
    EXPECT_EQ(recent[1], QVariant(qint64(2)));
    EXPECT_EQ(recent[2], QVariant(true));
    EXPECT_EQ(recent[3].toMap().value("x"), QVariant(0.5));
    const QVariantMap window = stored(store, "window").toMap();
    EXPECT_EQ(window.value("width"), QVariant(qint64(800)));
    EXPECT_EQ(window.value("title"), QVariant(QString("Kivo")));
    EXPECT_EQ(window.value("nested").toMap().value("on"), QVariant(false));
}

TEST(Defaults, AWriteKeepsEveryEntryOfAPersonsFile)
{
    const QString path = personWrites("kivo.test.keep", R"({
        "countdown": false,
        "countdownSeconds": 5,
        "keepRaw": false,
        "window": {"width": 800}
    })");
    const QJsonObject before = fileObject(path);
    Defaults store("kivo.test.keep");
    ASSERT_TRUE(store.set("micEnabled", true));
    ASSERT_TRUE(store.remove("screenGrant.resetTried")); // never there

    QJsonObject expected = before;
    expected.insert("micEnabled", true);
    EXPECT_EQ(fileObject(path), expected); // still plain: no tags around a person's values
    EXPECT_EQ(Defaults("kivo.test.keep").boolValue("countdown"), false);
}

TEST(Defaults, AnEntryThatCannotBeReadStaysInTheFileAsItWas)
{
    const QString path = personWrites("kivo.test.unreadable", R"({
        "futureKind": {"type": "colour", "value": "#ff0000"},
        "badInteger": {"type": "integer", "value": "twelve"},
        "badDate": {"type": "date", "value": "yesterday"},
        "listWithABadItem": [1, {"type": "date", "value": 5}],
        "nothing": null,
        "replaced": {"type": "bool", "value": "yes"},
        "countdown": false
    })");
    const QJsonObject before = fileObject(path);
    platform::log::Capture log;
    Defaults store("kivo.test.unreadable");
    for (const char* key : { "futureKind", "badInteger", "badDate", "listWithABadItem", "nothing", "replaced" })
        EXPECT_FALSE(store.object(key)) << key;
    EXPECT_EQ(store.boolValue("countdown"), false);
    EXPECT_EQ(log.lines().size(), 6) << log.lines().join('\n').toStdString();

    ASSERT_TRUE(store.set("keepRaw", false));
    ASSERT_TRUE(store.set("replaced", true)); // a key written anew takes the new value
    ASSERT_TRUE(store.remove("nothing"));

    QJsonObject expected = before;
    expected.insert("keepRaw", false);
    expected.insert("replaced", true);
    expected.remove("nothing");
    EXPECT_EQ(fileObject(path), expected);
    EXPECT_EQ(Defaults("kivo.test.unreadable").boolValue("replaced"), true);
}

TEST(Defaults, AFileThatDoesNotParseIsKeptAsideAndNotLost)
{
    // A trailing comma, the commonest slip in a hand-edited file.
    const QByteArray damaged = "{\n    \"countdown\": false,\n    \"keepRaw\": false,\n}\n";
    const QString path = personWrites("kivo.test.aside", damaged);
    const QString aside = path + ".unreadable";
    const QString secondAside = QFileInfo(path).dir().filePath("defaults 2.json.unreadable");

    platform::log::Capture log;
    Defaults store("kivo.test.aside");
    EXPECT_FALSE(store.object("countdown"));
    // Removing what is not there (as every launch does) leaves the file alone.
    ASSERT_TRUE(store.remove("screenGrant.askedAwaitingLaunch"));
    EXPECT_EQ(kivo::test::contents(path), damaged);
    EXPECT_FALSE(QFileInfo::exists(aside));

    log.clear();
    ASSERT_TRUE(store.set("micEnabled", false));
    EXPECT_EQ(kivo::test::contents(aside), damaged);
    EXPECT_EQ(fileObject(path), (QJsonObject { { "micEnabled", false } }));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains("defaults.json.unreadable")) << log.lines()[0].toStdString();

    // A second damaged file never lands on the first one kept.
    kivo::test::put(path, "{ \"keepRaw\": tru }");
    Defaults again("kivo.test.aside");
    ASSERT_TRUE(again.set("micEnabled", true));
    EXPECT_EQ(kivo::test::contents(aside), damaged);
    EXPECT_EQ(kivo::test::contents(secondAside), QByteArray("{ \"keepRaw\": tru }"));
    EXPECT_EQ(Defaults("kivo.test.aside").boolValue("micEnabled"), true);
}

TEST(Defaults, TheTaggedFormWrittenBeforeStillReads)
{
    personWrites("kivo.test.tagged", R"({
        "flag": {"type": "bool", "value": true},
        "rate": {"type": "integer", "value": "30"},
        "big": {"type": "integer", "value": "9007199254740993"},
        "ratio": {"type": "double", "value": 0.5},
        "name": {"type": "string", "value": "1080p"},
        "when": {"type": "date", "value": "2026-12-13T05:25:33.250Z"},
        "blob": {"type": "data", "value": "AAH/"},
        "list": {"type": "array", "value": [{"type": "bool", "value": false}, {"type": "integer", "value": "2"}]},
        "map": {"type": "dictionary", "value": {"a": {"type": "double", "value": 1.5}}}
    })");
    Defaults store("kivo.test.tagged");
    EXPECT_EQ(store.boolValue("flag"), true);
    EXPECT_EQ(store.integerValue("rate"), 30);
    EXPECT_EQ(store.integerValue("big"), Q_INT64_C(9007199254740993));
    EXPECT_EQ(store.doubleValue("ratio"), 0.5);
    EXPECT_EQ(store.stringValue("name"), QString("1080p"));
    EXPECT_EQ(stored(store, "when").toDateTime(), QDateTime::fromString("2026-12-13T05:25:33.250Z", Qt::ISODateWithMs));
    EXPECT_EQ(stored(store, "blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(stored(store, "list").toList(), (QVariantList { false, qint64(2) }));
    EXPECT_EQ(stored(store, "map").toMap().value("a"), QVariant(1.5));

    // Written again, every one keeps its value and type.
    ASSERT_TRUE(store.set("other", true));
    Defaults reread("kivo.test.tagged");
    for (const char* key : { "flag", "rate", "big", "ratio", "name", "when", "blob", "list", "map" })
        EXPECT_EQ(reread.object(key), store.object(key)) << key;
}

TEST(Defaults, TheFileIsPlainJSONWithTagsOnlyWhereJSONLosesTheKind)
{
    Defaults store("kivo.test.form");
    const QDateTime when = QDateTime::fromString("2026-12-13T05:25:33.250Z", Qt::ISODateWithMs);
    const qint64 exact = Q_INT64_C(9007199254740992); // 2^53, the last integer every JSON reader keeps
    const QVariantMap lookalike { { "type", QString("bool") }, { "value", true } };
    ASSERT_TRUE(store.set("flag", true));
    ASSERT_TRUE(store.set("rate", 30));
    ASSERT_TRUE(store.set("exact", exact));
    ASSERT_TRUE(store.set("big", exact + 1));
    ASSERT_TRUE(store.set("low", std::numeric_limits<qint64>::min()));
    ASSERT_TRUE(store.set("ratio", 0.5));
    ASSERT_TRUE(store.set("name", QString("1080p")));
    ASSERT_TRUE(store.set("when", when));
    ASSERT_TRUE(store.set("blob", QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(store.set("list", QVariantList { true, when }));
    ASSERT_TRUE(store.set("lookalike", lookalike));

    const QJsonObject file = fileObject(store.filePath());
    EXPECT_EQ(file.value("flag"), QJsonValue(true));
    EXPECT_EQ(file.value("rate"), QJsonValue(30));
    EXPECT_EQ(file.value("exact"), QJsonValue(exact));
    EXPECT_EQ(file.value("big"), (QJsonObject { { "type", "integer" }, { "value", "9007199254740993" } }));
    EXPECT_EQ(file.value("ratio"), QJsonValue(0.5));
    EXPECT_EQ(file.value("name"), QJsonValue("1080p"));
    EXPECT_EQ(file.value("when"), (QJsonObject { { "type", "date" }, { "value", "2026-12-13T05:25:33.250Z" } }));
    EXPECT_EQ(file.value("blob"), (QJsonObject { { "type", "data" }, { "value", "AAH/" } }));
    EXPECT_TRUE(file.value("list").isArray());

    Defaults reread("kivo.test.form");
    EXPECT_EQ(reread.integerValue("exact"), exact);
    EXPECT_EQ(reread.integerValue("big"), exact + 1);
    EXPECT_EQ(reread.integerValue("low"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(stored(reread, "when").toDateTime(), when);
    EXPECT_EQ(stored(reread, "blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(stored(reread, "list").toList(), (QVariantList { true, when }));
    EXPECT_EQ(stored(reread, "lookalike").toMap(), lookalike); // a dictionary, never read as its own tag
    for (const char* key : { "flag", "rate", "big", "ratio", "name", "when", "blob", "list", "lookalike" })
        EXPECT_EQ(reread.object(key), store.object(key)) << key; // this process reads what a fresh one does
}
