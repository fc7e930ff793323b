// The update layer's parts on their own: the feed, version order, the addresses it may
// fetch, the signature check, the unpacking that refuses entries leaving the staging
// folder, and the swap into a prefix that puts everything back when one move fails.

#include "platform/update/Appcast.h"
#include "platform/update/ArchiveUnpacker.h"
#include "platform/update/PrefixInstaller.h"
#include "platform/update/SignatureVerifier.h"

#include "support/TestSupport.h"
#include "support/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::update;
namespace fx = kivo::test::update;
using Entry = fx::Entry;

namespace
{

// Every file and link under `root` with its contents (a link's target), for "nothing changed".
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink())
            files.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            files.insert(relative + '/', {});
        else
            files.insert(relative, kivo::test::contents(info.filePath()));
    }
    return files;
}

// A file with the folders above it.
void place(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    kivo::test::put(path, bytes);
}

// Whether the link `link` ends, followed, at `root` or under it.
bool resolvesInside(const QFileInfo& link, const QString& root)
{
    const QString resolved = link.canonicalFilePath();
    const QString inside = QFileInfo(root).canonicalFilePath();
    return !resolved.isEmpty() && (resolved == inside || resolved.startsWith(inside + '/'));
}

QString writeArchive(const QString& folder, const std::vector<Entry>& entries)
{
    const QString path = QDir(folder).filePath(QStringLiteral("update.tar.gz"));
    kivo::test::put(path, fx::makeArchive(entries));
    return path;
}

} // namespace

TEST(Appcast, ReadsItemsAndTheirEnclosures)
{
    const QByteArray signature(64, 's');
    const QByteArray feed = fx::makeFeed({
        { "4.2.0", QUrl("https://norrix.app/kivo/Kivo-4.2.0.tar.gz"), 1234, signature, "4.2", "Faster & <better>" },
        { "4.1.0", QUrl("https://norrix.app/kivo/Kivo-4.1.0.tar.gz"), -1, {} },
    });
    const auto items = parseAppcast(feed);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].version, "4.2.0");
    EXPECT_EQ((*items)[0].displayVersion, "4.2");
    EXPECT_EQ((*items)[0].notes, "Faster & <better>");
    EXPECT_EQ((*items)[0].length, 1234);
    EXPECT_EQ((*items)[0].signature, signature);
    EXPECT_EQ((*items)[1].displayVersion, "4.1.0");
    EXPECT_EQ((*items)[1].length, -1);
    EXPECT_TRUE((*items)[1].signature.isEmpty());
}

TEST(Appcast, RefusesWhatIsNotAFeed)
{
    // Not XML, not RSS, an entity of the feed's own, and a feed over the size limit.
    for (const QByteArray& document : { QByteArray("not xml"), QByteArray("<html><body/></html>"),
             QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\">]><rss><channel/></rss>"),
             QByteArray("<rss><channel><item>") + QByteArray(kMaxFeedBytes, ' ') + "</item></channel></rss>" })
        EXPECT_FALSE(parseAppcast(document)) << document.left(60).constData();
    // An item without a version or an address is left out; the feed still reads.
    const auto items = parseAppcast("<rss><channel><item><enclosure url=\"https://a.b/c\"/></item></channel></rss>");
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
}

TEST(Appcast, AGarbledSignatureNeverReadsAsNone)
{
    const auto items = parseAppcast("<rss><channel><item><version>5</version><enclosure url=\"https://a.b/c\" "
                                    "edSignature=\"!!not base64!!\"/></item></channel></rss>");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_FALSE(items->front().signature.isEmpty());
    EXPECT_NE(items->front().signature.size(), 64);
}

TEST(Appcast, VersionsCompareAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        { "4.1.0", "4.0.5", true },
        { "4.0.5", "4.1.0", false },
        { "4.10", "4.9", true },
        { "4.1.0", "4.1", true },
        { "4.1", "4.1.0", false },
        { "4.1.0", "4.1.0", false },
        { "4.1.0-beta", "4.1", false },
        { "4.1b.2", "4.2", false },
        { "4.1b.3", "4.2", true },
        { "+5", "4", true },
        { "-1", "0", false },
        { "99999999999999999999", "1", false },
        { "1..2", "1.1", true },
        { "", "0", false },
        { "0", "", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer) << c.a << " vs " << c.b;
}

TEST(Appcast, TheNewestFetchableItemWins)
{
    const std::vector<AppcastItem> items {
        { "4.3.0", "4.3", {}, QUrl("http://norrix.app/a"), -1, {} }, // plain http elsewhere: never
        { "4.2.0", "4.2", {}, QUrl("https://norrix.app/b"), -1, {} },
        { "4.10.0", "4.10", {}, QUrl("ftp://norrix.app/c"), -1, {} },
        { "4.1.5", "4.1.5", {}, QUrl("https://norrix.app/d"), -1, {} },
    };
    const auto best = newestUpdate(items, "4.1.0");
    ASSERT_TRUE(best);
    EXPECT_EQ(best->version, "4.2.0");
    EXPECT_FALSE(newestUpdate(items, "4.2.0"));
}

TEST(Appcast, OnlySecureAddressesOrThisMachine)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = { { "https://norrix.app/kivo/appcast.xml", true }, { "http://norrix.app/appcast.xml", false },
        { "http://127.0.0.1:8080/feed", true }, { "http://localhost/feed", true }, { "http://[::1]:99/feed", true },
        { "http://127.0.0.1.evil.example/feed", false }, { "file:///etc/passwd", false }, { "https:///nohost", false },
        { "ftp://norrix.app/x", false }, { "", false } };
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedURL(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    EXPECT_EQ(shownURL(QUrl("https://user:pw@norrix.app/appcast.xml?iid=1234#top")), "https://norrix.app/appcast.xml");
}

TEST(SignatureVerifier, AcceptsOnlyTheWholeFileSignedByItsKey)
{
    const fx::KeyPair key = fx::makeKeyPair();
    const fx::KeyPair other = fx::makeKeyPair();
    const QString folder = kivo::test::freshFolder();
    const QByteArray bytes = fx::makeArchive(fx::kivoPrefix("9.0.0", "#!/bin/sh\n"));
    const QString path = folder + "/a.tar.gz";
    kivo::test::put(path, bytes);
    const SignatureVerifier verifier(key.publicKey);
    ASSERT_TRUE(verifier.hasKey());
    EXPECT_TRUE(verifier.verifyFile(path, fx::sign(bytes, key)));
    EXPECT_FALSE(verifier.verifyFile(path, fx::sign(bytes, other)));
    EXPECT_FALSE(verifier.verifyFile(path, fx::sign(bytes.left(bytes.size() - 1), key)));
    EXPECT_FALSE(verifier.verifyFile(path, QByteArray()));
    EXPECT_FALSE(verifier.verifyFile(path, fx::sign(bytes, key).left(63)));
    EXPECT_FALSE(verifier.verifyFile(folder + "/missing", fx::sign(bytes, key)));
    // No key, a short key, a key of zeros: nothing verifies.
    for (const QByteArray& bad : { QByteArray(), QByteArray(31, 'k'), QByteArray(32, '\0') }) {
        EXPECT_FALSE(SignatureVerifier(bad).hasKey());
        EXPECT_FALSE(SignatureVerifier(bad).verifyFile(path, fx::sign(bytes, key)));
    }
}

TEST(ArchiveUnpacker, UnpacksFilesFoldersAndInnerLinks)
{
    const QString folder = kivo::test::freshFolder();
    std::vector<Entry> entries = fx::kivoPrefix("9.0.0", "#!/bin/sh\necho new\n");
    entries.push_back({ "bin/kivo-latest", {}, Entry::Kind::symlink, "kivo" });
    entries.push_back({ "share/setuid", "x", Entry::Kind::file, {}, 04777 });
    const QString archive = writeArchive(folder, entries);
    const QString staging = folder + "/staging";
    ASSERT_TRUE(QDir().mkdir(staging));
    const auto problem = unpackArchive(archive, staging);
    ASSERT_FALSE(problem) << problem->toStdString();
    EXPECT_EQ(kivo::test::contents(staging + "/bin/kivo"), "#!/bin/sh\necho new\n");
    EXPECT_TRUE(QFileInfo(staging + "/bin/kivo").isExecutable());
    EXPECT_EQ(
        QFileInfo(staging + "/bin/kivo-latest").symLinkTarget(), QFileInfo(staging + "/bin/kivo").absoluteFilePath());
    EXPECT_EQ(versionAt(staging), "9.0.0");
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(staging + "/share/setuid").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u); // no set-id bit, no write for others
}

TEST(ArchiveUnpacker, RefusesEveryEntryThatLeavesTheStagingFolder)
{
    struct Case {
        const char* name;
        Entry entry;
    };
    const Case cases[] = {
        { "absolute path", { "/tmp/kivo-escaped", "x" } },
        { "dot-dot", { "bin/../../kivo-escaped", "x" } },
        { "dot-dot at the start", { "../kivo-escaped", "x" } },
        { "absolute link", { "bin/out", {}, Entry::Kind::symlink, "/etc" } },
        { "link that climbs out", { "bin/out", {}, Entry::Kind::symlink, "../../outside" } },
        { "hard link", { "bin/hard", {}, Entry::Kind::hardlink, "/etc/passwd" } },
    };
    for (const Case& c : cases) {
        const QString folder = kivo::test::freshFolder(QString::fromUtf8(c.name).replace(' ', '-'));
        std::vector<Entry> entries = fx::kivoPrefix("9.0.0", "new");
        entries.push_back(c.entry);
        // A file written through the escaping link would land here.
        entries.push_back({ "bin/out/written", "through the link" });
        const QString archive = writeArchive(folder, entries);
        const QString staging = folder + "/inner/staging";
        ASSERT_TRUE(QDir().mkpath(staging));
        EXPECT_TRUE(unpackArchive(archive, staging)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + "/kivo-escaped")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + "/inner/kivo-escaped")) << c.name;
        EXPECT_FALSE(QFileInfo::exists("/tmp/kivo-escaped")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder + "/outside")) << c.name;
    }
}

// Links that each look inside but chain out: the second one climbs through the first,
// which stands for the folder it sits in. Read from crafted archives as they were found,
// and made here in both orders.
TEST(ArchiveUnpacker, RefusesLinksThatChainOutThroughEarlierLinks)
{
    const QString fixtures = QDir(kivo::test::sourceDir()).filePath("tests/platform/update/fixtures/");
    for (const char* name : { "update-link-chain-escape.tar", "update-link-chain-escape-deep.tar",
             "update-link-replaced-later.tar", "update-link-replaced-later-two-levels.tar",
             "update-link-replaced-later-bin.tar" }) {
        const QString folder = kivo::test::freshFolder(QString::fromUtf8(name).remove(".tar"));
        const QString staging = folder + "/inner/staging";
        ASSERT_TRUE(QDir().mkpath(staging));
        EXPECT_TRUE(unpackArchive(fixtures + QString::fromUtf8(name), staging)) << name;
        // No link left in the staging folder resolves outside it.
        QDirIterator it(staging, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (it.fileInfo().isSymLink())
                EXPECT_TRUE(resolvesInside(it.fileInfo(), staging)) << name << " " << it.filePath().toStdString();
        }
    }

    struct Case {
        const char* name;
        std::vector<Entry> links;
        bool accepted;
    };
    const auto link = [](const char* path, const char* target) {
        return Entry { path, {}, Entry::Kind::symlink, target };
    };
    const Case cases[] = {
        { "through a link to its own folder", { link("d", "."), link("e", "d/..") }, false },
        { "through a deeper link", { link("a/b", "."), link("c", "a/b/../..") }, false },
        { "through a link to a sibling folder", { link("bin/up", "../share"), link("bin/out", "up/../..") }, false },
        { "through a chain of links", { link("x", "."), link("y", "x"), link("z", "y/x/..") }, false },
        // The climbing link first: its step is no folder yet, and may never be one.
        { "before the link it climbs through", { link("e", "d/.."), link("d", ".") }, false },
        // A later entry swaps the link an earlier one was checked through.
        { "through a link replaced later", { link("y", "bin"), link("x", "y/.."), link("y", ".") }, false },
        { "through a link replaced later by a folder",
            { link("y", "bin"), link("x", "y/.."), Entry { "y", {}, Entry::Kind::folder, {} } }, false },
        { "into a link", { link("d", "."), link("e", "d/d/d/share") }, true },
        { "up from the folder it sits in", { link("bin/lib", "../share/kivo") }, true },
        { "up through a real folder", { link("bin/v", "../share/kivo/../kivo/version") }, true },
    };
    for (const Case& c : cases) {
        const QString folder = kivo::test::freshFolder(QString::fromUtf8(c.name).replace(' ', '-'));
        std::vector<Entry> entries = fx::kivoPrefix("9.0.0", "new");
        entries.insert(entries.end(), c.links.begin(), c.links.end());
        const QString staging = folder + "/inner/staging";
        ASSERT_TRUE(QDir().mkpath(staging));
        const auto problem = unpackArchive(writeArchive(folder, entries), staging);
        EXPECT_EQ(!problem, c.accepted) << c.name << ": " << (problem ? problem->toStdString() : "accepted");
        QDirIterator it(staging, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (it.fileInfo().isSymLink())
                EXPECT_TRUE(resolvesInside(it.fileInfo(), staging)) << c.name << ": " << it.filePath().toStdString();
        }
    }
}

TEST(ArchiveUnpacker, RefusesATruncatedOrEmptyArchive)
{
    const QString folder = kivo::test::freshFolder();
    const QByteArray whole = fx::makeArchive(fx::kivoPrefix("9.0.0", QByteArray(200000, 'k')));
    for (const QByteArray& bytes :
        { whole.left(whole.size() / 2), QByteArray("not an archive at all"), fx::makeArchive({}) }) {
        const QString archive = folder + "/a.tar.gz";
        QFile::remove(archive);
        kivo::test::put(archive, bytes);
        const QString staging = kivo::test::freshFolder("staging");
        EXPECT_TRUE(unpackArchive(archive, staging));
    }
}

namespace
{

// A prefix laid out on disk and packed by the system's tar, as a release is made.
QByteArray tarOf(const QString& tree, const QString& name)
{
    const QString archive = QFileInfo(tree).path() + "/" + name;
    QProcess tar;
    tar.start("tar", { "-C", tree, "-cf", archive, "bin", "share" });
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
        return {};
    return kivo::test::contents(archive);
}

void layOutPrefix(const QString& tree)
{
    place(tree + "/bin/kivo", "#!/bin/sh\necho new\n");
    place(tree + "/share/kivo/version", "9.0.0\n");
    place(tree + "/share/kivo/words.txt", QByteArray(3000, 'w'));
}

// Where each entry of an uncompressed tar ends: after its header and its padded data.
std::vector<qsizetype> entryEnds(const QByteArray& tar)
{
    std::vector<qsizetype> ends;
    qsizetype at = 0;
    while (at + 512 <= tar.size() && tar.mid(at, 512) != QByteArray(512, '\0')) {
        bool ok = false;
        const qsizetype size = tar.mid(at + 124, 12).trimmed().replace('\0', "").toLongLong(&ok, 8);
        if (!ok)
            return {};
        at += 512 + (size + 511) / 512 * 512;
        ends.push_back(at);
    }
    return ends;
}

QByteArray gzipped(const QByteArray& bytes)
{
    QProcess gzip;
    gzip.start("gzip", { "-c" });
    gzip.write(bytes);
    gzip.closeWriteChannel();
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

} // namespace

// A folder of mode 000 unpacks (this process writes as its owner) but the swap into the
// prefix cannot list it, so its files would never arrive while the update reports success.
TEST(ArchiveUnpacker, RefusesAFolderItsOwnerIsKeptOutOf)
{
    for (const int mode : { 0000, 0300, 0500, 0600 }) {
        const QString folder = kivo::test::freshFolder(QString::number(mode, 8));
        const QString tree = folder + "/tree";
        layOutPrefix(tree);
        place(tree + "/share/locked/inside.txt", "never swapped in");
        ASSERT_EQ(::chmod(QFile::encodeName(tree + "/share/locked").constData(), mode_t(mode)), 0);
        kivo::test::put(folder + "/update.tar", tarOf(tree, "made.tar"));
        ::chmod(QFile::encodeName(tree + "/share/locked").constData(), 0755);
        const QString staging = folder + "/staging";
        ASSERT_TRUE(QDir().mkdir(staging));
        const auto problem = unpackArchive(folder + "/update.tar", staging);
        ASSERT_TRUE(problem) << "mode " << QString::number(mode, 8).toStdString();
        EXPECT_EQ(*problem,
            QStringLiteral("the folder \"share/locked/\" has mode %1, which keeps its owner out")
                .arg(mode, 3, 8, QLatin1Char('0')));
    }
}

// A tar ends with blocks of zeros. Cut right after any entry it still reads as an
// archive, one that lacks what came after: refused, plain or compressed.
TEST(ArchiveUnpacker, RefusesATarCutAtAnEntryBoundary)
{
    const QString folder = kivo::test::freshFolder();
    layOutPrefix(folder + "/tree");
    const QByteArray whole = tarOf(folder + "/tree", "made.tar");
    const std::vector<qsizetype> ends = entryEnds(whole);
    ASSERT_GE(ends.size(), 5u);
    struct Case {
        QString name;
        QByteArray bytes;
        bool accepted;
    };
    std::vector<Case> cases { { "whole", whole, true }, { "whole, compressed", gzipped(whole), true },
        { "only its closing blocks", whole.left(ends.back() + 1024), true } };
    for (size_t i = 0; i < ends.size(); ++i)
        cases.push_back({ QStringLiteral("after entry %1").arg(i + 1), whole.left(ends[i]), false });
    cases.push_back({ "after the last entry, compressed", gzipped(whole.left(ends.back())), false });
    cases.push_back({ "after the last entry and half a closing block", whole.left(ends.back() + 512), true });
    for (const Case& c : cases) {
        const QString archive = folder + "/update.tar";
        QFile::remove(archive);
        kivo::test::put(archive, c.bytes);
        const QString staging = kivo::test::freshFolder("staging");
        const auto problem = unpackArchive(archive, staging);
        EXPECT_EQ(!problem, c.accepted) << c.name.toStdString() << ": " << problem.value_or("accepted").toStdString();
        if (problem) {
            EXPECT_EQ(*problem, "the archive is cut short: it ends without the blocks that close it")
                << c.name.toStdString();
        }
    }
}

TEST(PrefixInstaller, SwapsEveryFileInAndKeepsWhatTheUpdateDoesNotCarry)
{
    const QString folder = kivo::test::freshFolder();
    const QString prefix = folder + "/prefix";
    place(prefix + "/bin/kivo", "old program");
    place(prefix + "/bin/other-app", "not ours");
    place(prefix + "/share/kivo/version", "1.0.0\n");
    const QString staging = folder + "/staging";
    place(staging + "/bin/kivo", "new program");
    place(staging + "/share/kivo/version", "2.0.0\n");
    place(staging + "/share/kivo/new-file", "new");
    ASSERT_FALSE(swapIntoPrefix(staging, prefix, folder + "/backup"));
    EXPECT_EQ(kivo::test::contents(prefix + "/bin/kivo"), "new program");
    EXPECT_EQ(kivo::test::contents(prefix + "/bin/other-app"), "not ours");
    EXPECT_EQ(versionAt(prefix), "2.0.0");
    EXPECT_EQ(kivo::test::contents(prefix + "/share/kivo/new-file"), "new");
    EXPECT_FALSE(QFileInfo::exists(folder + "/backup"));
}

TEST(PrefixInstaller, PutsEverythingBackWhenOneMoveFails)
{
    const QString folder = kivo::test::freshFolder();
    const QString prefix = folder + "/prefix";
    place(prefix + "/bin/kivo", "old program");
    place(prefix + "/share/kivo/version", "1.0.0\n");
    // A folder where the update carries a file: that move cannot happen.
    ASSERT_TRUE(QDir().mkpath(prefix + "/share/zz-in-the-way"));
    place(prefix + "/share/zz-in-the-way/keep", "keep");
    const auto before = snapshot(prefix);
    const QString staging = folder + "/staging";
    place(staging + "/bin/kivo", "new program");
    place(staging + "/share/kivo/version", "2.0.0\n");
    place(staging + "/share/newdir/file", "new");
    place(staging + "/share/zz-in-the-way", "a file");
    EXPECT_TRUE(swapIntoPrefix(staging, prefix, folder + "/backup"));
    EXPECT_EQ(snapshot(prefix), before);
}
