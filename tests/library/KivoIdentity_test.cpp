#include "library/KivoIdentityIndex.h"
#include "library/folders/KivoIdentity.h"

#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace
{

const QUuid kShared = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

QByteArray idFile(const QUuid& uuid, const char* minted = "2099-01-01T00:00:00Z")
{
    return QByteArray("{\"mintedAt\":\"") + minted + "\",\"uuid\":\""
        + uuid.toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\"}";
}

void movie(const QString& path)
{
    kivo::test::put(path, "movie");
}

} // namespace

TEST(KivoIdentity, ReadsItsFileBesideTheMovieWhateverDotsTheNameHolds)
{
    const QString folder = kivo::test::freshFolder();
    const QString base = QStringLiteral("Kivo 2025-01-31 at 10.20.30");
    const KivoIdentity::Outcome first = KivoIdentity::ensure(folder + u'/' + base + ".mov");
    ASSERT_EQ(first.kind, KivoIdentity::Outcome::Kind::minted);
    EXPECT_TRUE(QFileInfo::exists(folder + "/Kivo 2025-01-31 at 10.20.30.id.json"));
    EXPECT_EQ(KivoIdentity::ensure(folder + u'/' + base + ".mov"), KivoIdentity::Outcome::existing(first.uuid));

    // Sorted keys, pretty-printed, upper-case id, whole seconds in UTC.
    const QByteArray bytes = kivo::test::contents(folder + u'/' + base + ".id.json");
    EXPECT_TRUE(QRegularExpression("^\\{\\n    \"mintedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\",\\n    "
                                   "\"uuid\": \"[0-9A-F-]{36}\"\\n\\}\\n$")
                    .match(QString::fromUtf8(bytes))
                    .hasMatch())
        << bytes.constData();

    // Either case of the id, unknown members ignored.
    kivo::test::put(folder + "/lower.id.json",
        "{\"uuid\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"mintedAt\":\"2025-01-31T10:20:30+01:00\",\"x\":1}");
    const KivoIdentity::Reading lower = KivoIdentity::read("lower", folder);
    EXPECT_EQ(
        lower, KivoIdentity::Reading::identity(kShared, QDateTime(QDate(2025, 1, 31), QTime(9, 20, 30), Qt::UTC)));
}

TEST(KivoIdentity, CorruptFilesAreReplacedUnreadableOnesLeftAlone)
{
    const QString folder = kivo::test::freshFolder();
    const struct {
        const char* bytes;
        const char* why;
    } corrupt[] = {
        { "{\"uuid\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"}", "no mintedAt" },
        { "{\"uuid\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"mintedAt\":\"2025-01-31T10:20:30.5Z\"}", "fraction" },
        { "{\"uuid\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"mintedAt\":\"2025-01-31T10:20:30\"}", "no zone" },
        { "{\"uuid\":\"not-a-uuid\",\"mintedAt\":\"2025-01-31T10:20:30Z\"}", "bad id" },
        { "{\"uuid\":5,\"mintedAt\":\"2025-01-31T10:20:30Z\"}", "id of another type" },
        { "[]", "not an object" },
        { "garbage", "not JSON" },
    };
    for (const auto& c : corrupt) {
        kivo::test::put(folder + "/Talk.id.json", c.bytes);
        const KivoIdentity::Reading reading = KivoIdentity::read("Talk", folder);
        ASSERT_EQ(reading.kind, KivoIdentity::Reading::Kind::corrupt) << c.why;
        const KivoIdentity::Outcome outcome = KivoIdentity::ensure(folder + "/Talk.mov");
        EXPECT_EQ(outcome.kind, KivoIdentity::Outcome::Kind::replaced) << c.why;
        EXPECT_EQ(outcome.reason, reading.reason) << c.why;
        EXPECT_EQ(KivoIdentity::read("Talk", folder).uuid, outcome.uuid) << c.why;
    }

    // A folder in the file's place cannot be read: it is left as it is.
    ASSERT_TRUE(QDir().mkpath(folder + "/Stuck.id.json"));
    const KivoIdentity::Outcome stuck = KivoIdentity::ensure(folder + "/Stuck.mov");
    EXPECT_EQ(stuck.kind, KivoIdentity::Outcome::Kind::failed);
    EXPECT_TRUE(QFileInfo(folder + "/Stuck.id.json").isDir());

    // A write the folder refuses leaves no file and says why.
    const platform::files::FailWrites refuse(folder + "/Blocked", EROFS);
    const KivoIdentity::Outcome blocked = KivoIdentity::ensure(folder + "/Blocked.mov");
    EXPECT_EQ(blocked.kind, KivoIdentity::Outcome::Kind::failed);
    EXPECT_TRUE(blocked.reason.contains("Blocked.id.json"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Blocked.id.json"));

    const QDateTime when = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_NE((KivoIdentity { kShared, when }), (KivoIdentity { kShared, when.addSecs(1) }));
}

TEST(KivoIdentityIndex, OrdersNamesAndFindsTheOriginal)
{
    EXPECT_EQ(KivoIdentityIndex::ordered({ "b", "B", "a copy", "A" }), (QStringList { "A", "a copy", "B", "b" }));
    const struct {
        QStringList names;
        QString keeper;
    } cases[] = {
        { { "Demo copy", "Demo", "demo 2" }, "Demo" },
        { { "Talk B", "Talk A" }, "Talk A" },
        { { "demo", "Demo" }, "Demo" },
        { { "x" }, "x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivoIdentityIndex::original(c.names), c.keeper) << c.names.join(',').toStdString();
    EXPECT_FALSE(KivoIdentityIndex::original({}));
    // Canonically equal texts sort together: "é" composed and decomposed.
    EXPECT_FALSE(KivoIdentityIndex::textLess(QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9")));
}

TEST(KivoIdentityIndex, RepairsDuplicatesAndMintsMissingIds)
{
    const QString folder = kivo::test::freshFolder();
    for (const char* name : { "Demo", "Demo copy", "Fresh", "Other" })
        movie(folder + u'/' + name + ".mov");
    kivo::test::put(folder + "/Staged only.staged.mov", "movie");
    kivo::test::put(folder + "/Demo.id.json", idFile(kShared));
    kivo::test::put(folder + "/Demo copy.id.json", idFile(kShared));
    kivo::test::put(folder + "/Other.id.json", "{\"uuid\":1}");

    const KivoIdentityIndex index
        = KivoIdentityIndex::reconcile({ "Other", "Fresh", "Demo copy", "Demo", "Staged only" }, folder);
    EXPECT_EQ(index.uuidsByBase.value("Demo"), kShared);
    EXPECT_NE(index.uuidsByBase.value("Demo copy"), kShared);
    EXPECT_EQ(index.uuidsByBase.size(), 5);
    for (auto it = index.uuidsByBase.cbegin(); it != index.uuidsByBase.cend(); ++it)
        EXPECT_EQ(index.basesByUUID.value(it.value()), it.key());
    EXPECT_EQ(index.report.conflicted.value(kShared), (QStringList { "Demo", "Demo copy" }));
    EXPECT_EQ(index.report.minted, (QStringList { "Fresh", "Staged only" }));
    EXPECT_EQ(index.report.replaced.keys(), QStringList { "Other" });
    EXPECT_TRUE(index.report.needsSaying());
    const QStringList sentences = index.report.sentences();
    ASSERT_EQ(sentences.size(), 3);
    EXPECT_EQ(sentences[0], "Kivo: gave 2 kivos a permanent id so projects can keep pointing at them after a rename.");
    EXPECT_TRUE(sentences[2].startsWith("Kivo: 2 kivos carried the same id 6F9619FF-8B86-D011-B42D-00C04FC964FF, "
                                        "which happens when kivo files are duplicated or restored in a file manager. "
                                        "\"Demo\" kept it and \"Demo copy\" were given new ids"));

    // Nothing changed: the same ids, nothing to say.
    const KivoIdentityIndex again
        = KivoIdentityIndex::reconcile({ "Other", "Fresh", "Demo copy", "Demo", "Staged only" }, folder);
    EXPECT_EQ(again.uuidsByBase, index.uuidsByBase);
    EXPECT_EQ(again.report, KivoIdentityIndex::Report {});
    EXPECT_EQ(KivoIdentityIndex::reconcile({}, folder), KivoIdentityIndex::empty());
}

TEST(KivoIdentityIndex, SecondReadsDecideAndUnreadableFilesStay)
{
    const QString folder = kivo::test::freshFolder();
    for (const char* name : { "Keeper", "Late", "Clash", "Stuck" })
        movie(folder + u'/' + name + ".mov");
    const QUuid late = QUuid::createUuid();
    kivo::test::put(folder + "/Keeper.id.json", idFile(kShared));
    ASSERT_TRUE(QDir().mkpath(folder + "/Stuck.id.json"));
    // A duplicate whose movies went before its repair.
    kivo::test::put(folder + "/Keeper copy.id.json", idFile(kShared));

    // The first read of Late and Clash finds nothing; by the second read the capture
    // engine has written Late's id, and Clash carries the id Keeper keeps.
    QHash<QString, int> reads;
    const auto reader = [&](const QString& base, const QString& dir) {
        if (++reads[base] == 1 && (base == "Late" || base == "Clash"))
            return KivoIdentity::Reading::absent();
        if (base == "Late")
            kivo::test::put(folder + "/Late.id.json", idFile(late));
        if (base == "Clash")
            kivo::test::put(folder + "/Clash.id.json", idFile(kShared));
        return KivoIdentity::read(base, dir);
    };
    const KivoIdentityIndex index
        = KivoIdentityIndex::reconcile({ "Keeper", "Late", "Clash", "Stuck", "Keeper copy" }, folder, reader);
    EXPECT_EQ(index.uuidsByBase.value("Late"), late);
    EXPECT_EQ(index.report.minted, QStringList { "Late" });
    EXPECT_EQ(index.uuidsByBase.value("Keeper"), kShared);
    EXPECT_NE(index.uuidsByBase.value("Clash"), kShared);
    EXPECT_FALSE(index.uuidsByBase.contains("Keeper copy"));
    EXPECT_EQ(index.report.conflicted.value(kShared), (QStringList { "Keeper", "Keeper copy", "Clash" }));
    EXPECT_TRUE(index.report.unresolved.contains("Stuck"));
    EXPECT_FALSE(index.uuidsByBase.contains("Stuck"));
    EXPECT_TRUE(QFileInfo(folder + "/Stuck.id.json").isDir());
    EXPECT_TRUE(index.report.sentences().last().endsWith("until that file can be read or removed."));
}

TEST(KivoIdentityIndex, ReportsIdsMintedBeforeTheirMovie)
{
    const QString folder = kivo::test::freshFolder();
    movie(folder + "/Renamed.mov");
    movie(folder + "/Fine.mov");
    const QDateTime created = QFileInfo(folder + "/Renamed.mov").birthTime();
    if (!created.isValid())
        GTEST_SKIP() << "this file system keeps no creation dates";
    const auto stamp = [](const QDateTime& date) { return date.toUTC().toString(Qt::ISODate).toLatin1(); };
    kivo::test::put(folder + "/Renamed.id.json", idFile(kShared, stamp(created.addSecs(-6)).constData()));
    kivo::test::put(folder + "/Fine.id.json", idFile(QUuid::createUuid(), stamp(created.addSecs(-4)).constData()));
    const KivoIdentityIndex index = KivoIdentityIndex::reconcile({ "Renamed", "Fine" }, folder);
    EXPECT_EQ(index.report.mismatched.keys(), QStringList { "Renamed" });
    EXPECT_EQ(index.uuidsByBase.value("Renamed"), kShared); // nothing changed
    const QString sentence = index.report.sentences().value(0);
    EXPECT_TRUE(sentence.startsWith("Kivo: \"Renamed.mov\" was created on "
        + index.report.mismatched.value("Renamed").movieCreatedAt.toLocalTime().toString("yyyy-MM-dd 'at' HH.mm.ss")))
        << sentence.toStdString();
}
