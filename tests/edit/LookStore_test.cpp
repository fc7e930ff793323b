#include "edit/LookStore.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

using kivo::test::contents;
using kivo::test::put;

namespace
{

KivoLook lookWith(KivoLook::Shape shape, KivoLook::Backdrop backdrop = KivoLook::Backdrop::dawn)
{
    KivoLook look = KivoLook::standard;
    look.shape = shape;
    look.backdrop = backdrop;
    look.padding = 0.25;
    look.captions = true;
    return look;
}

QString lookJSON(const KivoLook& look)
{
    return QString::fromUtf8(QJsonDocument(*look.toJSON()).toJson(QJsonDocument::Compact));
}

QString unreadableSentence(const QString& keptAs = "looks.json.unreadable")
{
    return "Kivo could not read your saved looks (looks.json), so they are not shown. The file is kept as " + keptAs
        + " the next time you save a look. New kivos wear the standard look until then.";
}

std::vector<QString> names(const LookStore& store)
{
    std::vector<QString> result;
    for (const auto& s : store.saved())
        result.push_back(s.name);
    return result;
}

} // namespace

TEST(LookStore, DefaultFileLivesInKivosApplicationDataFolder)
{
    EXPECT_EQ(LookStore::defaultURL(), qEnvironmentVariable("XDG_DATA_HOME") + "/Kivo/looks.json");
}

TEST(LookStore, WithoutAFileNewKivosWearTheStandardLook)
{
    platform::log::Capture log;
    const LookStore store(kivo::test::freshFolder() + "/Kivo/looks.json");
    EXPECT_TRUE(store.saved().empty());
    EXPECT_EQ(store.newKivoLook(), std::nullopt);
    EXPECT_EQ(store.loadProblem(), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_EQ(store.lookForNewKivo(false), KivoLook::standard);
    KivoLook phone = KivoLook::standard;
    phone.shape = KivoLook::Shape::iPhone;
    phone.keys = false;
    EXPECT_EQ(store.lookForNewKivo(true), phone);
}

TEST(LookStore, SaveReplacesByNameMovesItLastAndDressesNewKivos)
{
    const QString path = kivo::test::freshFolder() + "/Kivo/looks.json"; // the folder is made on save
    const KivoLook travel = lookWith(KivoLook::Shape::square, KivoLook::Backdrop::lagoon);
    const KivoLook office = lookWith(KivoLook::Shape::vertical, KivoLook::Backdrop::paper);
    const KivoLook travel2 = lookWith(KivoLook::Shape::iPhone, KivoLook::Backdrop::ember);
    {
        LookStore store(path);
        EXPECT_EQ(store.save("  Travel ", travel), "Travel");
        EXPECT_EQ(store.save("Office", office), "Office");
        EXPECT_EQ(store.save("Travel", travel2), "Travel");
        EXPECT_EQ(store.saved(), (std::vector<LookStore::Saved> { { "Office", office }, { "Travel", travel2 } }));
        EXPECT_EQ(store.newKivoLook(), travel2);
    }

    // A new store reads the same back.
    const LookStore reread(path);
    EXPECT_EQ(reread.loadProblem(), std::nullopt);
    EXPECT_EQ(reread.saved(), (std::vector<LookStore::Saved> { { "Office", office }, { "Travel", travel2 } }));
    EXPECT_EQ(reread.newKivoLook(), travel2);

    // The file: version 1, keys sorted.
    const auto document = QJsonDocument::fromJson(contents(path));
    const QJsonObject object = document.object();
    EXPECT_EQ(object.keys(), (QStringList { "newKivoLook", "saved", "version" }));
    EXPECT_EQ(object.value("version"), 1);
    EXPECT_EQ(object.value("saved").toArray().size(), 2);
    EXPECT_TRUE(contents(path).contains("\n    ")); // pretty-printed

    // New kivos wear the last look saved, dressed for their kind; never with captions.
    KivoLook forScreen = travel2;
    forScreen.shape = KivoLook::Shape::landscape;
    forScreen.captions = false;
    EXPECT_EQ(reread.lookForNewKivo(false), forScreen);
    LookStore squareStore(kivo::test::freshFolder("square") + "/looks.json");
    ASSERT_TRUE(squareStore.save("Square", travel));
    KivoLook forPhone = travel;
    forPhone.shape = KivoLook::Shape::iPhone;
    forPhone.keys = false;
    forPhone.captions = false;
    EXPECT_EQ(squareStore.lookForNewKivo(true), forPhone);
    KivoLook squareForScreen = travel;
    squareForScreen.captions = false;
    EXPECT_EQ(squareStore.lookForNewKivo(false), squareForScreen);
}

TEST(LookStore, NamesAreTrimmedCutAndComparedAsTheyRead)
{
    LookStore store(kivo::test::freshFolder() + "/looks.json");
    struct Case {
        QString proposed;
        QString cleaned;
    };
    const Case cases[] = {
        { "abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx" }, // 30 characters keep 24
        { "   abcdefghijklmnopqrstuvw   xyz", "abcdefghijklmnopqrstuvw" }, // trimmed before and after the cut
        { "\n\tDemo look\n", "Demo look" },
        // One character each as the person sees them: a flag, a family, a combined accent.
        { QString::fromUtf8("🇸🇪👨‍👩‍👧e\u0301") + QString(21, 'x') + "tail",
            QString::fromUtf8("🇸🇪👨‍👩‍👧e\u0301") + QString(21, 'x') },
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.cleanName(c.proposed), c.cleaned) << c.proposed.toStdString();

    // "Café" composed and decomposed is one name.
    ASSERT_TRUE(store.save(QString::fromUtf8("Caf\u00e9"), KivoLook::standard));
    ASSERT_TRUE(store.save(QString::fromUtf8("Cafe\u0301"), lookWith(KivoLook::Shape::square)));
    ASSERT_EQ(store.saved().size(), 1u);
    EXPECT_EQ(store.saved()[0].look.shape, KivoLook::Shape::square);
    // Case matters.
    ASSERT_TRUE(store.save("café", KivoLook::standard));
    EXPECT_EQ(store.saved().size(), 2u);
}

TEST(LookStore, BlankNamesNeverReplaceASavedLook)
{
    LookStore store(kivo::test::freshFolder() + "/looks.json");
    ASSERT_TRUE(store.save("Travel", KivoLook::standard));
    ASSERT_TRUE(store.save("Office", KivoLook::standard));
    EXPECT_EQ(store.save("   ", KivoLook::standard), "Look 3"); // two saved: Look 3

    // With "Look 3" and "Look 4" taken by the person, a blank name skips them
    // instead of replacing "Look 4", which the count alone would pick.
    LookStore taken(kivo::test::freshFolder("taken") + "/looks.json");
    const KivoLook mine = lookWith(KivoLook::Shape::square);
    ASSERT_TRUE(taken.save("Look 4", mine));
    ASSERT_TRUE(taken.save("Look 3", mine));
    ASSERT_TRUE(taken.save("Other", mine));
    EXPECT_EQ(taken.save("", KivoLook::standard), "Look 5");
    EXPECT_EQ(taken.save(" \n", KivoLook::standard), "Look 6");
    EXPECT_EQ(names(taken), (std::vector<QString> { "Look 4", "Look 3", "Other", "Look 5", "Look 6" }));
    EXPECT_EQ(taken.saved()[0].look, mine);
}

TEST(LookStore, TolerableFileDetailsLoad)
{
    const QString folder = kivo::test::freshFolder();
    const QString path = folder + "/looks.json";
    const KivoLook square = lookWith(KivoLook::Shape::square);
    // An empty name is left out; no new-kivo look; a later version number.
    put(path,
        QStringLiteral(R"({"version": 7, "saved": [{"name": "", "look": %1}, {"name": "Sq", "look": %1}],
                                 "futureKey": true})")
            .arg(lookJSON(square))
            .toUtf8());
    LookStore store(path);
    EXPECT_EQ(store.loadProblem(), std::nullopt);
    EXPECT_EQ(store.saved(), (std::vector<LookStore::Saved> { { "Sq", square } }));
    EXPECT_EQ(store.newKivoLook(), std::nullopt);
    EXPECT_EQ(store.lookForNewKivo(false), KivoLook::standard);

    ASSERT_TRUE(store.save("Next", KivoLook::standard));
    EXPECT_EQ(QJsonDocument::fromJson(contents(path)).object().value("version"), 1);
}

TEST(LookStore, DamagedFileShowsNothingExplainsWhyAndIsLeftAlone)
{
    const QString look = lookJSON(KivoLook::standard);
    const QString cases[] = {
        QStringLiteral(R"({"version": 1, "saved": [{"name": "A", "look": %1}, {"name": "B"}]})").arg(look),
        QStringLiteral(R"({"version": 1, "saved": [{"look": %1}]})").arg(look),
        QStringLiteral(R"({"version": 1, "saved": [{"name": 5, "look": %1}]})").arg(look),
        QStringLiteral(R"({"version": 1, "saved": [{"name": "A", "look": 3}]})").arg(look),
        QStringLiteral(R"({"version": 1, "saved": [], "newKivoLook": "dawn"})"),
        QStringLiteral(R"({"saved": []})"),
        QStringLiteral(R"({"version": "1", "saved": []})"),
        QStringLiteral(R"({"version": 1.5, "saved": []})"),
        QStringLiteral(R"({"version": 1})"),
        QStringLiteral(R"([1, 2])"),
        QStringLiteral("{\"version\": 1, \"saved\": [}"),
        QStringLiteral(""),
    };
    for (const QString& text : cases) {
        const QString path = kivo::test::freshFolder() + "/looks.json";
        put(path, text.toUtf8());
        platform::log::Capture log;
        const LookStore store(path);
        EXPECT_EQ(store.loadProblem(), unreadableSentence()) << text.toStdString();
        EXPECT_TRUE(store.saved().empty()) << text.toStdString();
        EXPECT_EQ(store.newKivoLook(), std::nullopt);
        EXPECT_EQ(store.lookForNewKivo(false), KivoLook::standard);
        EXPECT_EQ(log.lines(), QStringList { "Kivo: " + unreadableSentence() });
        EXPECT_EQ(contents(path), text.toUtf8());
        EXPECT_FALSE(QFile::exists(path + ".unreadable"));
    }
}

TEST(LookStore, FileThatCannotBeOpenedSaysWhy)
{
    const QString path = kivo::test::freshFolder() + "/looks.json";
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    platform::log::Capture log;
    const LookStore store(path);
    ASSERT_TRUE(store.loadProblem());
    EXPECT_TRUE(store.loadProblem()->startsWith("Kivo could not open your saved looks (looks.json): "));
    EXPECT_TRUE(store.loadProblem()->endsWith(". New kivos wear the standard look until you save one."));
    EXPECT_EQ(log.lines(), QStringList { "Kivo: " + *store.loadProblem() });
}

TEST(LookStore, SavingAfterADamagedLoadKeepsEveryDamagedFile)
{
    const QString folder = kivo::test::freshFolder();
    const QString path = folder + "/looks.json";
    const QByteArray older = "older damaged file";
    const QByteArray oldest = "oldest damaged file";
    put(path + ".unreadable", oldest);
    put(folder + "/looks 2.json.unreadable", older);
    const QByteArray damaged = R"({"version": 1, "saved": [{"name": "B"}]})";
    put(path, damaged);

    // The sentence names the file the damaged one will really be kept as.
    LookStore store(path);
    ASSERT_EQ(store.loadProblem(), unreadableSentence("looks 3.json.unreadable"));
    const KivoLook square = lookWith(KivoLook::Shape::square);
    EXPECT_EQ(store.save("Fresh", square), "Fresh");
    EXPECT_EQ(store.loadProblem(), std::nullopt);

    // Each damaged file is still there, the newest under the next free name.
    EXPECT_EQ(contents(path + ".unreadable"), oldest);
    EXPECT_EQ(contents(folder + "/looks 2.json.unreadable"), older);
    EXPECT_EQ(contents(folder + "/looks 3.json.unreadable"), damaged);
    const LookStore reread(path);
    EXPECT_EQ(reread.loadProblem(), std::nullopt);
    EXPECT_EQ(reread.saved(), (std::vector<LookStore::Saved> { { "Fresh", square } }));

    // Once the problem is cleared, later saves move nothing.
    ASSERT_TRUE(store.save("Again", square));
    EXPECT_FALSE(QFile::exists(folder + "/looks 4.json.unreadable"));

    // Without an earlier aside file the damaged one takes the plain name.
    const QString other = kivo::test::freshFolder("other") + "/looks.json";
    put(other, damaged);
    LookStore first(other);
    ASSERT_TRUE(first.save("One", square));
    EXPECT_EQ(contents(other + ".unreadable"), damaged);
}

TEST(LookStore, FailedWriteLeavesStoreAndFileAsTheyWere)
{
    const QString folder = kivo::test::freshFolder();
    const QString path = folder + "/looks.json";
    const QByteArray damaged = "not json";
    put(path, damaged);
    LookStore store(path);
    {
        platform::files::FailWrites fail(folder, EIO);
        const auto saved = store.save("Travel", KivoLook::standard);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, EIO);
    }
    EXPECT_TRUE(store.saved().empty());
    EXPECT_EQ(store.newKivoLook(), std::nullopt);
    EXPECT_EQ(store.loadProblem(), unreadableSentence());
    EXPECT_EQ(contents(path), damaged);

    // A look that cannot be written as JSON is refused the same way.
    LookStore good(kivo::test::freshFolder("good") + "/looks.json");
    ASSERT_TRUE(good.save("Kept", KivoLook::standard));
    KivoLook broken = KivoLook::standard;
    broken.padding = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(good.save("Broken", broken));
    EXPECT_EQ(names(good), std::vector<QString> { "Kept" });
    EXPECT_EQ(LookStore(good.fileURL()).saved().size(), 1u);
}
