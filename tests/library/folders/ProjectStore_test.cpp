#include "library/folders/ProjectStore.h"

#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

void setModified(const QString& path, const QDateTime& modified)
{
    const qint64 ms = modified.toMSecsSinceEpoch();
    const timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

void touch(const QString& path, const QDateTime& modified)
{
    ASSERT_TRUE(platform::files::writeAtomically(path, "{}"));
    setModified(path, modified);
}

QStringList names(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result << QFileInfo(path).fileName();
    return result;
}

} // namespace

TEST(ProjectStore, FolderIsKivoProjectsInTheVideosFolder)
{
    EXPECT_EQ(ProjectStore::folder(), QDir::homePath() + "/Videos/Kivo Projects");
    EXPECT_FALSE(QFileInfo::exists(ProjectStore::folder())); // only named, never made
}

TEST(ProjectStore, ListsProjectFilesNewestFirstSkippingHiddenAndOtherEntries)
{
    const QString dir = kivo::test::freshFolder();
    const QDateTime today = QDateTime::currentDateTimeUtc().addSecs(-60);
    touch(dir + "/b.kivoproj", today.addDays(-1));
    touch(dir + "/a.kivoproj", today);
    touch(dir + "/notes.txt", today.addDays(1));
    touch(dir + "/.hidden.kivoproj", today.addDays(1));
    touch(dir + "/LOUD.KIVOPROJ", today.addDays(1));
    touch(dir + "/listed-hidden.kivoproj", today.addDays(1));
    touch(dir + "/.hidden", today);
    ASSERT_TRUE(platform::files::writeAtomically(dir + "/.hidden", "listed-hidden.kivoproj\n"));
    // Folders are dropped only by their extension, like any other entry.
    ASSERT_TRUE(QDir(dir).mkdir("Bundle.kivoproj"));
    ASSERT_TRUE(QDir(dir).mkdir("Older"));
    // A dangling link has no date: it counts as the distant past and goes last.
    ASSERT_TRUE(QFile::link(dir + "/gone", dir + "/ghost.kivoproj"));
    touch(dir + "/Bundle.kivoproj/inner.kivoproj", today);
    setModified(dir + "/Bundle.kivoproj", today.addDays(-2));

    const QStringList listed = ProjectStore::list(dir);
    EXPECT_EQ(names(listed), (QStringList { "a.kivoproj", "b.kivoproj", "Bundle.kivoproj", "ghost.kivoproj" }));
    EXPECT_EQ(listed.first(), dir + "/a.kivoproj");
}

TEST(ProjectStore, EqualDatesKeepTheFileSystemsOrder)
{
    const QString dir = kivo::test::freshFolder();
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const char* name : { "m.kivoproj", "c.kivoproj", "x.kivoproj", "e.kivoproj", "q.kivoproj" })
        touch(dir + "/" + name, when);
    touch(dir + "/new.kivoproj", when.addSecs(10));
    QStringList expected { "new.kivoproj" };
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Unsorted)) {
        if (name != "new.kivoproj")
            expected << name;
    }
    EXPECT_EQ(names(ProjectStore::list(dir)), expected);
}

TEST(ProjectStore, AFolderThatCannotBeListedGivesNothing)
{
    const QString dir = kivo::test::freshFolder();
    touch(dir + "/plain.kivoproj", QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(ProjectStore::list(dir + "/missing").isEmpty());
    EXPECT_TRUE(ProjectStore::list(dir + "/plain.kivoproj").isEmpty());
    EXPECT_TRUE(ProjectStore::list(QString()).isEmpty());
}

TEST(ProjectStore, HeaderDecoding)
{
    const QUuid anchor = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    struct Case {
        const char* json;
        std::optional<QUuid> anchor; // when the decoding succeeds
        std::optional<DecodingError::Kind> failure;
    };
    const Case cases[] = {
        { R"({"anchorKivoID": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "title": "Demo"})", anchor, {} },
        { R"({"anchorKivoID": "6f9619ff-8b86-d011-b42d-00cf4fc964ff"})", anchor, {} },
        { R"({"title": "no anchor"})", std::nullopt, {} },
        { R"({"anchorKivoID": null})", std::nullopt, {} },
        { R"({"anchorKivoID": 42})", std::nullopt, {} },
        { R"({"anchorKivoID": "not a uuid"})", std::nullopt, {} },
        { R"({"anchorKivoID": "{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"})", std::nullopt, {} },
        { R"({"anchorKivoID": "6F9619FF8B86D011B42D00CF4FC964FF"})", std::nullopt, {} },
        { R"({"anchorKivoID": "6F9619FF-8B86-D011-B42D-00CF4FC964FG"})", std::nullopt, {} },
        { R"([{"anchorKivoID": "6F9619FF-8B86-D011-B42D-00CF4FC964FF"}])", {}, DecodingError::Kind::typeMismatch },
        { R"("6F9619FF-8B86-D011-B42D-00CF4FC964FF")", {}, DecodingError::Kind::typeMismatch },
        { "null", {}, DecodingError::Kind::valueNotFound },
        { "{\"anchorKivoID\": ", {}, DecodingError::Kind::dataCorrupted },
        { "", {}, DecodingError::Kind::dataCorrupted },
        { "{} {}", {}, DecodingError::Kind::dataCorrupted },
    };
    for (const Case& c : cases) {
        const auto decoded = ProjectStore::HeaderFile::decode(c.json);
        if (c.failure) {
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_EQ(decoded.error().kind, *c.failure) << c.json;
        } else {
            ASSERT_TRUE(decoded) << c.json;
            EXPECT_EQ(decoded->header, ProjectStore::Header { c.anchor }) << c.json;
        }
    }
    EXPECT_EQ(ProjectStore::tidy(ProjectStore::HeaderFile::decode("[1]").error()),
        "Expected to decode a JSON object but found an array instead");
    EXPECT_EQ(
        ProjectStore::tidy(ProjectStore::HeaderFile::decode("nope").error()), "The given data was not valid JSON");
}

TEST(ProjectStore, TidyGivesOneShortReason)
{
    struct Case {
        QString reason;
        QString expected;
    };
    const Case cases[] = {
        { ProjectStore::tidy(DecodingError::keyNotFound("version")), "a required field (version) is missing" },
        { ProjectStore::tidy(DecodingError::dataCorrupted("version", "The version field is not a whole number.")),
            "The version field is not a whole number" },
        { ProjectStore::tidy(DecodingError::typeMismatch("look", "a JSON object", QJsonValue(3))),
            "Expected to decode a JSON object but found a number instead" },
        { ProjectStore::tidy(DecodingError::typeMismatch("look", "a JSON object", QJsonValue())),
            "Expected a JSON object but found null instead" },
        { ProjectStore::tidy(QStringLiteral("  \n The disk is full.\t ")), "The disk is full" },
        { ProjectStore::tidy(QStringLiteral(" . The file v1.2 is odd... ")), "The file v1.2 is odd" },
        { ProjectStore::tidy(QStringLiteral(". . .")), "no reason given" },
        { ProjectStore::tidy(QStringLiteral(" .. \n ")), "no reason given" },
        { ProjectStore::tidy(QString()), "no reason given" },
        { ProjectStore::tidy(platform::files::FileError { 2, "Could not read /x/a.kivoproj." }),
            "Could not read /x/a.kivoproj" },
        { ProjectStore::tidy(EncodingError::notFinite("padding")),
            "The value of padding is not a finite number, so it cannot be written as JSON" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reason, c.expected);
}
