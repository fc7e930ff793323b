#include "platform/defaults/Defaults.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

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

    // A value of one type never reads as another.
    EXPECT_FALSE(reread.boolValue("name"));
    EXPECT_FALSE(reread.integerValue("flag"));
    EXPECT_FALSE(reread.doubleValue("rate"));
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
