// The anonymous install id: made once, kept, forgotten when sharing is switched off and
// made anew when it is switched back on.

#include "platform/defaults/Defaults.h"
#include "suite/SuiteInstallID.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QRegularExpression>

#include <thread>

using namespace suite;
using Parameter = SuiteInstallID::Parameter;

namespace
{

int suites = 0;

// A store of its own for each test.
platform::Defaults& freshStore()
{
    static std::vector<std::unique_ptr<platform::Defaults>> stores;
    stores.push_back(std::make_unique<platform::Defaults>(QStringLiteral("test.install.%1").arg(++suites)));
    return *stores.back();
}

Parameter iid(const QString& value)
{
    return { { "key", "iid" }, { "value", value } };
}

} // namespace

TEST(SuiteInstallID, TellsValidIds)
{
    const std::pair<const char*, bool> cases[] = {
        { "0F8FAD5B-D9CB-469F-A165-70867728950E", true },
        { "0f8fad5b-d9cb-469f-a165-70867728950e", true },
        { "0f8fad5b-D9CB-469f-a165-70867728950E", true },
        { "00000000-0000-0000-0000-000000000000", false },
        { "{0F8FAD5B-D9CB-469F-A165-70867728950E}", false },
        { "0F8FAD5BD9CB469FA16570867728950E", false },
        { "0F8FAD5B-D9CB-469F-A165-70867728950", false },
        { "0F8FAD5B-D9CB-469F-A165-70867728950G", false },
        { "0F8FAD5B+D9CB-469F-A165-70867728950E", false },
        { "0F8FAD5B-D9CB-469F-A165-70867728950É", false },
        { "", false },
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SuiteInstallID::isValid(QString::fromUtf8(text)), valid);
    }
}

TEST(SuiteInstallID, KeptWhileSharingForgottenWhenOffMadeAgainWhenOn)
{
    platform::Defaults& store = freshStore();
    SuiteInstallID install(store);
    EXPECT_TRUE(install.isSharing());
    EXPECT_EQ(install.storedID(), std::nullopt);

    // Fresh: the first ask makes one, in upper case, and keeps it.
    const auto first = install.feedParameters();
    ASSERT_EQ(first.size(), 1);
    const QString id = first[0].value("value");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(install.feedParameters(), QList<Parameter> { iid(id) });
    EXPECT_EQ(install.storedID(), id);
    EXPECT_EQ(SuiteInstallID(store).id(), id) << "another instance over the same store";

    // Switching on again keeps it; switching off removes it at once.
    install.setSharing(true);
    EXPECT_EQ(install.storedID(), id);
    install.setSharing(false);
    EXPECT_FALSE(install.isSharing());
    EXPECT_EQ(store.object(SuiteInstallID::idKey), std::nullopt);
    EXPECT_TRUE(install.feedParameters().isEmpty());

    // While off, an id that found its way back is removed by the next feed.
    store.set(SuiteInstallID::idKey, id);
    EXPECT_TRUE(install.feedParameters().isEmpty());
    EXPECT_EQ(install.storedID(), std::nullopt);
    EXPECT_EQ(store.object(SuiteInstallID::idKey), std::nullopt);

    // Back on: a new id, never the old one.
    install.setSharing(true);
    const auto again = install.feedParameters();
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again[0].value("value"), id);

    install.forget();
    EXPECT_EQ(install.storedID(), std::nullopt);
}

TEST(SuiteInstallID, ReplacesWhatIsNotAnId)
{
    const QUuid made = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QString madeText = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const std::pair<QVariant, QString> cases[] = {
        { QVariant(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), "6ba7b810-9dad-11d1-80b4-00c04fd430c8" },
        { QVariant(QStringLiteral("00000000-0000-0000-0000-000000000000")), madeText },
        { QVariant(QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}")), madeText },
        { QVariant(QStringLiteral("6BA7B8109DAD11D180B400C04FD430C8")), madeText },
        { QVariant(qint64(42)), madeText },
        { QVariant(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)), madeText },
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        platform::Defaults& store = freshStore();
        ASSERT_TRUE(store.set(SuiteInstallID::idKey, stored));
        SuiteInstallID install(store, [&] { return made; });
        EXPECT_EQ(install.id(), expected);
        EXPECT_EQ(store.stringValue(SuiteInstallID::idKey), expected);
    }

    // A maker that gives the all-zero id is not trusted: a random one is kept instead.
    platform::Defaults& store = freshStore();
    SuiteInstallID zero(store, [] { return QUuid(); });
    const QString id = zero.id();
    EXPECT_TRUE(SuiteInstallID::isValid(id));
    EXPECT_EQ(id, id.toUpper());
}

TEST(SuiteInstallID, SharingSwitchAsTheStoreReadsIt)
{
    const std::pair<QVariant, bool> cases[] = {
        { QVariant(true), true },
        { QVariant(false), false },
        { QVariant(qint64(0)), false },
        { QVariant(qint64(1)), true },
        { QVariant(QStringLiteral("NO")), false },
        { QVariant(QStringLiteral("YES")), true },
    };
    for (const auto& [stored, sharing] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        platform::Defaults& store = freshStore();
        ASSERT_TRUE(store.set(SuiteInstallID::sharingKey, stored));
        EXPECT_EQ(SuiteInstallID(store).isSharing(), sharing);
    }
}

TEST(SuiteInstallID, MergesWithOtherFeedParameters)
{
    const QList<Parameter> others { { { "key", "channel" }, { "value", "beta" } }, iid("stale"),
        { { "value", "no key" } }, { { "key", "IID" }, { "value", "other case" } } };
    platform::Defaults& store = freshStore();
    SuiteInstallID install(store);
    const QString id = install.id();
    QList<Parameter> expected { others[0], others[2], others[3], iid(id) };
    EXPECT_EQ(install.feedParameters(others), expected);
    install.setSharing(false);
    expected.removeLast();
    EXPECT_EQ(install.feedParameters(others), expected);
}

TEST(SuiteInstallID, ThreadsAgreeOnOneId)
{
    platform::Defaults& store = freshStore();
    QStringList ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { ids[i] = SuiteInstallID(store).id(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ids.count(ids[0]), 8);
}
