#include "render/StagingEnginePublish.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

using kivo::test::contents;
using kivo::test::put;

namespace
{

struct Folder {
    QString path = kivo::test::freshFolder();
    QString source = QDir(path).filePath("A.staged.mov.partial-1234ABCD");
    QString destination = QDir(path).filePath("A.staged.mov");

    QStringList names() const { return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// A move that fails on the calls whose number (from 1) is in `failing`, and renames
// without replacing otherwise; it records every call.
struct ScriptedMove {
    std::vector<int> failing;
    std::vector<std::pair<QString, QString>> calls;

    StagingEngine::Move move()
    {
        return [this](const QString& from, const QString& to) -> platform::files::Result<void> {
            calls.emplace_back(from, to);
            if (std::ranges::find(failing, int(calls.size())) != failing.end())
                return std::unexpected(platform::files::FileError {
                    EIO, QStringLiteral("Could not move %1: Input/output error.").arg(QFileInfo(from).fileName()) });
            return platform::files::moveNoReplace(from, to);
        };
    }
};

const QRegularExpression kAside(R"(^A\.staged\.mov\.partial-replaced-[0-9A-F]{8}$)");
const QRegularExpression kRescue(R"(^A\.staged\.rescued-[0-9A-F]{8}\.mov$)");

} // namespace

TEST(StagingEnginePublish, NamesStayInTheFolderAndNeverRepeat)
{
    const QString partial = StagingEngine::partialURL("/k/A.staged.mov", "partial");
    EXPECT_TRUE(QRegularExpression(R"(^/k/A\.staged\.mov\.partial-[0-9A-F]{8}$)").match(partial).hasMatch())
        << partial.toStdString();
    EXPECT_NE(StagingEngine::partialURL("/k/A.staged.mov", "partial"), partial);

    const struct {
        const char* url;
        const char* pattern;
    } rescues[] = {
        { "/k/A.staged.mov", R"(^/k/A\.staged\.rescued-[0-9A-F]{8}\.mov$)" },
        { "/k/A", R"(^/k/A\.rescued-[0-9A-F]{8}$)" },
        { "/k/.hidden", R"(^/k/\.hidden\.rescued-[0-9A-F]{8}$)" },
        { "/k.d/A", R"(^/k\.d/A\.rescued-[0-9A-F]{8}$)" },
    };
    for (const auto& c : rescues) {
        const QString rescue = StagingEngine::rescueURL(c.url);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(rescue).hasMatch())
            << c.url << " gave " << rescue.toStdString();
    }
}

TEST(StagingEnginePublish, PutsTheNewFileInPlaceAndRemovesTheOld)
{
    // Nothing there: one rename, nothing set aside.
    Folder empty;
    put(empty.source, "new");
    ScriptedMove single;
    ASSERT_TRUE(StagingEngine::publish(empty.source, empty.destination, single.move()));
    EXPECT_EQ(single.calls.size(), 1u);
    EXPECT_EQ(empty.names(), QStringList { "A.staged.mov" });
    EXPECT_EQ(contents(empty.destination), "new");

    // An old file: moved aside, the new one in, the aside removed.
    Folder old;
    put(old.source, "new");
    put(old.destination, "old");
    ASSERT_TRUE(StagingEngine::publish(old.source, old.destination));
    EXPECT_EQ(old.names(), QStringList { "A.staged.mov" });
    EXPECT_EQ(contents(old.destination), "new");
}

TEST(StagingEnginePublish, EveryFailureLeavesTheBytesWhereTheErrorSays)
{
    struct Case {
        const char* name;
        bool oldFile;
        std::vector<int> failing; // which renames fail, from 1
        const char* kind; // "publish", "move", "restore", "restore-unrescued"
        int logLines;
    };
    const Case cases[] = {
        { "no old file, the new one cannot move in", false, { 1 }, "move", 0 },
        { "the old file cannot be moved aside", true, { 1 }, "publish", 0 },
        { "the new one cannot move in, the old one is put back", true, { 2 }, "move", 0 },
        { "put back fails, the rescue works", true, { 2, 3 }, "restore", 1 },
        { "put back and rescue both fail", true, { 2, 3, 4 }, "restore-unrescued", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        put(f.source, "new");
        if (c.oldFile)
            put(f.destination, "old");
        ScriptedMove scripted { c.failing, {} };
        platform::log::Capture log;
        const auto result = StagingEngine::publish(f.source, f.destination, scripted.move());
        ASSERT_FALSE(result);
        // The caller still owns the new file.
        EXPECT_EQ(contents(f.source), "new");
        EXPECT_EQ(log.lines().size(), c.logLines) << log.lines().join("\n").toStdString();

        const QString kind = c.kind;
        if (kind == "publish") {
            const auto* error = std::get_if<StagingEngine::PublishError>(&result.error());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorDescription(),
                "The finished render could not replace A.staged.mov, so that file was left exactly as it was: Could "
                "not move A.staged.mov: Input/output error.");
        } else if (kind == "move") {
            ASSERT_TRUE(std::holds_alternative<platform::files::FileError>(result.error()));
        }
        if (kind == "publish" || kind == "move") {
            // The disk is as it was before the call.
            EXPECT_EQ(f.names().size(), c.oldFile ? 2 : 1) << f.names().join(", ").toStdString();
            if (c.oldFile) {
                EXPECT_EQ(contents(f.destination), "old");
            }
            continue;
        }

        const auto* error = std::get_if<StagingEngine::RestoreFailedError>(&result.error());
        ASSERT_TRUE(error);
        EXPECT_FALSE(QFileInfo::exists(f.destination));
        QString kept;
        for (const QString& name : f.names())
            if (name != QFileInfo(f.source).fileName())
                kept = name;
        EXPECT_EQ(contents(QDir(f.path).filePath(kept)), "old");
        if (kind == "restore") {
            EXPECT_TRUE(kRescue.match(kept).hasMatch()) << kept.toStdString();
            ASSERT_TRUE(error->rescued);
            EXPECT_EQ(*error->rescued, kept);
            EXPECT_EQ(error->errorDescription(),
                "The finished render could not be put at A.staged.mov, and the file that was already there could "
                "not be put back either (Could not move "
                    + QFileInfo(scripted.calls[2].first).fileName()
                    + ": Input/output error). Nothing was lost: that file is in the same folder, renamed to \"" + kept
                    + "\". Rename it back to A.staged.mov to have it exactly as it was.");
        } else {
            EXPECT_TRUE(kAside.match(kept).hasMatch()) << kept.toStdString();
            EXPECT_FALSE(error->rescued);
            EXPECT_TRUE(error->errorDescription().endsWith(
                " Those bytes are still in the same folder under a temporary name; if Kivo clears it away it goes to "
                "the Trash, not to nothing."));
            EXPECT_TRUE(log.lines().front().contains(" could not be renamed to A.staged.rescued-"));
        }
        EXPECT_TRUE(log.lines().back().startsWith("Kivo: publishing the render to " + f.destination + " failed ("));
        EXPECT_TRUE(log.lines().back().endsWith(QDir(f.path).filePath(kept) + "."));
    }
}

// A file that appears at the destination while the old one is aside is never replaced:
// the new file stays at its partial name and the newcomer is kept.
TEST(StagingEnginePublish, NeverReplacesAFileThatAppearedMeanwhile)
{
    Folder f;
    put(f.source, "new");
    put(f.destination, "old");
    int calls = 0;
    const auto result = StagingEngine::publish(f.source, f.destination, [&](const QString& from, const QString& to) {
        if (++calls == 2)
            put(f.destination, "newcomer");
        return platform::files::moveNoReplace(from, to);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(contents(f.source), "new");
    EXPECT_EQ(contents(f.destination), "newcomer");
    const auto* error = std::get_if<StagingEngine::RestoreFailedError>(&result.error());
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->rescued);
    EXPECT_EQ(contents(QDir(f.path).filePath(*error->rescued)), "old");
}
