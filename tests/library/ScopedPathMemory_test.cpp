#include "library/ScopedPathMemory.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace
{

using Recall = ScopedPathMemory::Recall;

// A defaults store of its own per test, in the harness's config folder.
struct Store {
    platform::Defaults defaults { QStringLiteral("test.memory.") + QUuid::createUuid().toString(QUuid::WithoutBraces) };
};

platform::files::FileError nope(const QString& text)
{
    return platform::files::FileError { 1, text };
}

} // namespace

TEST(ScopedPathMemory, PathOnlyForgetsWhatIsNoLongerThere)
{
    Store store;
    ScopedPathMemory memory(ScopedPathMemory::Mode::pathOnly, store.defaults);
    const QString folder = kivo::test::freshFolder("share");
    EXPECT_EQ(memory.recall("share.destination", ScopedPathMemory::Kind::folder), Recall::nothing());

    memory.remember(folder, "share.destination");
    EXPECT_EQ(store.defaults.stringValue("share.destination"), folder);
    EXPECT_FALSE(store.defaults.object("share.destination.bookmark"));
    EXPECT_EQ(memory.recall("share.destination", ScopedPathMemory::Kind::folder), Recall::at(folder, false));
    EXPECT_EQ(memory.recall("share.destination", ScopedPathMemory::Kind::file), Recall::nothing());

    // Replaced by a file: nothing, and nothing to say.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    kivo::test::put(folder, "file");
    const Recall recall = memory.recall("share.destination", ScopedPathMemory::Kind::folder);
    EXPECT_EQ(recall, Recall::nothing());
    EXPECT_FALSE(recall.sentence());
}

TEST(ScopedPathMemory, BookmarksFollowARenameAndAreRenewed)
{
    Store store;
    ScopedPathMemory memory(ScopedPathMemory::Mode::securityScoped, store.defaults);
    const QString folder = kivo::test::freshFolder("share");
    memory.remember(folder, "k");
    const QByteArray first = store.defaults.object("k.bookmark")->toByteArray();
    EXPECT_EQ(memory.recall("k", ScopedPathMemory::Kind::folder), Recall::at(folder, true));

    const QString renamed = folder + "-renamed";
    ASSERT_TRUE(QDir().rename(folder, renamed));
    platform::log::Capture log;
    EXPECT_EQ(memory.recall("k", ScopedPathMemory::Kind::folder), Recall::at(renamed, true));
    EXPECT_EQ(store.defaults.stringValue("k"), renamed);
    EXPECT_NE(store.defaults.object("k.bookmark")->toByteArray(), first);
    EXPECT_EQ(log.lines(),
        QStringList { "Kivo: the remembered location " + renamed
            + " had moved, so Kivo renewed its access to it. Nothing was lost." });

    // Gone altogether: the system's reason completes the sentence.
    ASSERT_TRUE(QDir().rmdir(renamed));
    const Recall gone = memory.recall("k", ScopedPathMemory::Kind::folder);
    EXPECT_EQ(gone.kind, Recall::Kind::lost);
    EXPECT_EQ(gone.sentence(),
        "Kivo remembered " + renamed + ", and cannot use it now: Linux said: " + renamed
            + " could not be found. Nothing was written. Choose it again and Kivo will keep the new choice.");
}

TEST(ScopedPathMemory, LostLocationsSayWhy)
{
    Store store;
    const QString file = kivo::test::freshFolder() + "/note.txt";
    kivo::test::put(file, "x");
    const auto failing = BookmarkVault { [](const QString&) -> platform::files::Result<QByteArray> {
                                            return std::unexpected(nope("no bookmarks here"));
                                        },
        [](const QByteArray&) -> platform::files::Result<BookmarkVault::Resolution> {
            return std::unexpected(nope("unreadable bookmark"));
        } };
    ScopedPathMemory memory(ScopedPathMemory::Mode::securityScoped, store.defaults, failing);

    // A path without a bookmark beside it was never given access.
    store.defaults.set("k", file);
    EXPECT_EQ(memory.recall("k", ScopedPathMemory::Kind::file),
        Recall::lost(file,
            "this copy of Kivo was never given access to it (the choice was made in a version that could not keep "
            "it)."));

    // A bookmark that cannot be made leaves none behind.
    store.defaults.set("k.bookmark", QByteArray("old"));
    platform::log::Capture log;
    memory.remember(file, "k");
    EXPECT_FALSE(store.defaults.object("k.bookmark"));
    EXPECT_EQ(log.lines(),
        QStringList { "Kivo: could not remember " + file
            + " beyond this launch (no bookmarks here). It will work until Kivo quits, and then Kivo will ask for it "
              "again." });

    // A bookmark that fails to resolve, with no path stored.
    store.defaults.remove("k");
    store.defaults.set("k.bookmark", QByteArray("old"));
    EXPECT_EQ(memory.recall("k", ScopedPathMemory::Kind::file),
        Recall::lost("the folder you picked", "Linux said: unreadable bookmark"));

    // Resolved, but a folder stands where the file was.
    ScopedPathMemory wrongKind(ScopedPathMemory::Mode::securityScoped, store.defaults,
        BookmarkVault { failing.make, [&](const QByteArray&) -> platform::files::Result<BookmarkVault::Resolution> {
                           return BookmarkVault::Resolution { QDir::tempPath(), false };
                       } });
    EXPECT_EQ(wrongKind.recall("k", ScopedPathMemory::Kind::file),
        Recall::lost(QDir::tempPath(),
            "there is no file there any more (it was moved, renamed, or it lives on a volume that is not mounted)."));
    EXPECT_FALSE(Recall::at(file, true).sentence());
}
