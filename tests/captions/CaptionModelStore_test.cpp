#include "captions/CaptionModelManifest.h"
#include "captions/CaptionModelStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using kivo::test::kEventCeiling;
using File = CaptionModelManifest::File;
using Check = File::Check;

namespace
{

// Writes a fixture file, making its folders first.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    kivo::test::put(path, bytes);
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Two small files, one nested, with their real sizes and digests.
struct Fixture {
    QString root = kivo::test::freshFolder(QStringLiteral("models"));
    QByteArray first = QByteArray(243, 'a');
    QByteArray second = QByteArray("second file");
    CaptionModelStore store { root,
        { { File::Source::ggmlModels, "a/first.bin", "a/first.bin", first.size(), Check::sha256(sha256(first)) },
            { File::Source::tokenizer, "second.json", "second.json", second.size(),
                Check::gitBlobSHA1(QStringLiteral("0")) } } };
    QString folder() const { return store.modelFolder(); }
};

} // namespace

TEST(CaptionModelManifest, ShippedModelIsOneGgmlFileWithAPinnedSha256)
{
    const auto& files = CaptionModelManifest::files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, QStringLiteral("ggml-model.bin"));
    EXPECT_EQ(files[0].size, 574041195);
    EXPECT_EQ(files[0].check.kind, Check::Kind::sha256);
    EXPECT_EQ(files[0].check.digest.size(), 64);
    EXPECT_EQ(CaptionModelManifest::totalSize(files), 574041195);
    EXPECT_EQ(CaptionModelManifest::remoteURL(files[0], CaptionModelManifest::Bases::shipped())->toString(),
        QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/"
                       "ggml-large-v3-turbo-q5_0.bin"));
    File other = files[0];
    other.check = Check::gitBlobSHA1(files[0].check.digest);
    EXPECT_NE(other, files[0]) << "files differing only in their check kind";
}

TEST(CaptionModelManifest, DownloadAddressesAreSafe)
{
    const struct {
        const char* name;
        QString base;
        QString remotePath;
        QString url; // empty: refused
    } cases[] = {
        { "https base, nested path", "https://host.example/repo/resolve/abc/", "m/AudioEncoder.bin",
            "https://host.example/repo/resolve/abc/m/AudioEncoder.bin" },
        { "http to this machine is for tests", "http://127.0.0.1:8080/x/", "f.bin", "http://127.0.0.1:8080/x/f.bin" },
        { "http elsewhere is refused", "http://host.example/x/", "f.bin", "" },
        { "a base without its closing slash", "https://host.example/x", "f.bin", "" },
        { "dot-dot in the path", "https://host.example/x/", "../f.bin", "" },
        { "an absolute path", "https://host.example/x/", "/etc/passwd", "" },
        { "a query in a name stays in the path", "https://host.example/x/", "a?b.bin",
            "https://host.example/x/a%3Fb.bin" },
        { "no scheme", "host.example/x/", "f.bin", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File file { File::Source::ggmlModels, c.remotePath, "f.bin", 1, Check::sha256("") };
        const auto url = CaptionModelManifest::remoteURL(file, { QUrl(c.base), QUrl(c.base) });
        EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), c.url);
    }
    for (const char* bad : { "", "..", "a/../b", "a//b", "./a", "a\\b", "/a", "a/." })
        EXPECT_FALSE(CaptionModelManifest::place(QStringLiteral("/m"), QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(
        CaptionModelManifest::place(QStringLiteral("/m"), QStringLiteral("a/b.bin")), QStringLiteral("/m/a/b.bin"));
    EXPECT_FALSE(CaptionModelManifest::place(QString(), QStringLiteral("a")));
}

TEST(CaptionModelStore, InstalledOnlyWithMarkerAndEveryFileAtItsSize)
{
    Fixture f;
    EXPECT_FALSE(f.store.isInstalled());
    put(f.folder() + "/a/first.bin", f.first);
    put(f.folder() + "/second.json", f.second);
    EXPECT_FALSE(f.store.isInstalled()) << "complete files without the marker";
    ASSERT_TRUE(f.store.writeMarker());
    EXPECT_EQ(kivo::test::contents(f.store.markerPath()), CaptionModelManifest::modelID.toUtf8());
    EXPECT_TRUE(f.store.isInstalled());
    put(f.folder() + "/second.json", f.second.chopped(1));
    EXPECT_FALSE(f.store.isInstalled()) << "one file a byte short";
    f.store.removeMarker();
    f.store.removeMarker();
    EXPECT_FALSE(QFileInfo::exists(f.store.markerPath()));

    CaptionModelStore unsafe = f.store;
    unsafe.files[0].path = QStringLiteral("../outside.bin");
    put(f.root + "/outside.bin", f.first);
    ASSERT_TRUE(unsafe.writeMarker());
    EXPECT_FALSE(unsafe.isInstalled()) << "a path outside the model folder never counts";
}

TEST(CaptionModelStore, BytesOnDiskCountsCompleteFilesAndCappedPartials)
{
    Fixture f;
    EXPECT_EQ(f.store.bytesOnDisk(), 0);
    put(f.folder() + "/a/first.bin.part", QByteArray(10, 'x'));
    EXPECT_EQ(f.store.bytesOnDisk(), 10);
    put(f.folder() + "/a/first.bin.part", QByteArray(500, 'x'));
    EXPECT_EQ(f.store.bytesOnDisk(), 243) << "a partial longer than the file counts its size";
    put(f.folder() + "/second.json", QByteArray(3, 'x'));
    EXPECT_EQ(f.store.bytesOnDisk(), 243) << "a model file of the wrong size counts nothing";
    put(f.folder() + "/second.json", f.second);
    EXPECT_EQ(f.store.bytesOnDisk(), 243 + f.second.size());
    EXPECT_EQ((CaptionModelStore { f.root, {} }.bytesOnDisk()), 0);
}

TEST(CaptionModelStore, BytesUsedAndDeleteAllCoverEverythingUnderTheRoot)
{
    Fixture f;
    EXPECT_EQ(f.store.bytesUsed(), 0);
    put(f.folder() + "/a/first.bin.part", QByteArray(10, 'x'));
    put(f.root + "/stray/.hidden", QByteArray(7, 'x'));
    ASSERT_TRUE(f.store.writeMarker());
    const qint64 marker = CaptionModelManifest::modelID.toUtf8().size();
    EXPECT_EQ(f.store.bytesUsed(), 10 + 7 + marker);
    ASSERT_TRUE(f.store.deleteAll());
    EXPECT_FALSE(QFileInfo::exists(f.root));
    EXPECT_EQ(f.store.bytesUsed(), 0);
    EXPECT_TRUE(f.store.deleteAll()) << "a root that is not there";

    put(f.root + "/kept", "x");
    {
        platform::files::FailWrites refuse(f.root);
        EXPECT_FALSE(f.store.deleteAll());
    }
    EXPECT_TRUE(QFileInfo::exists(f.root + "/kept"));
}

TEST(CaptionModelStore, FreeBytesAsksTheNearestExistingFolder)
{
    const QString root = kivo::test::freshFolder(QStringLiteral("free"));
    const auto here = CaptionModelStore::freeBytes(root);
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0);
    const auto deeper = CaptionModelStore::freeBytes(root + "/one/two/three");
    ASSERT_TRUE(deeper);
    EXPECT_NEAR(double(*deeper), double(*here), 64.0 * 1024 * 1024);
}

namespace
{

// Whether this process's mount table lists a mount at its own root.
bool mountTableListsTheRoot()
{
    QFile table("/proc/self/mountinfo");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.split(' ').value(4) == "/")
            return true;
    return false;
}

// In a root whose mount table lists nothing for "/", the free space of "/" and of
// folders under it that do not exist yet is the file system's own.
void expectFreeSpaceWithoutAMountTable()
{
    ASSERT_FALSE(mountTableListsTheRoot()) << "the mount table lists the folder";
    struct statvfs volume {
    };
    ASSERT_EQ(::statvfs("/", &volume), 0);
    const double expected = double(volume.f_bavail) * double(volume.f_frsize);
    for (const char* path : { "/", "/models", "/models/one/two/three" }) {
        const auto free = CaptionModelStore::freeBytes(path);
        ASSERT_TRUE(free) << path;
        EXPECT_NEAR(double(*free), expected, 64.0 * 1024 * 1024) << path;
    }
}

} // namespace

// The second process of the test below, started in a mount namespace of its own: shut
// in (chroot) the folder named by KIVO_FREE_BYTES_ROOT with a /proc of its own, as in a
// container or a chroot, the mount table lists no mount that holds the folder (the disk
// it is on is mounted outside), and it asks for the free space there.
TEST(CaptionModelStoreChild, AsksInsideAChrootWhoseMountTableLacksTheFolder)
{
    const QString root = qEnvironmentVariable("KIVO_FREE_BYTES_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the second process of another test";
    ASSERT_EQ(::chroot(QFile::encodeName(root).constData()), 0);
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_EQ(::mount("proc", "/proc", "proc", 0, nullptr), 0) << std::strerror(errno);
    expectFreeSpaceWithoutAMountTable();
}

TEST(CaptionModelStore, FreeBytesNeedsNoMountTable)
{
    // Run in a chroot already (whose root is no mount, so no private mount namespace can
    // be made of it): the mount table lacks the folder here and now.
    if (!mountTableListsTheRoot()) {
        expectFreeSpaceWithoutAMountTable();
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace and a chroot need root";
    const QString root = kivo::test::freshFolder(QStringLiteral("chroot"));
    ASSERT_TRUE(QDir().mkpath(root + "/proc"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVO_FREE_BYTES_ROOT", root);
    child.setProcessEnvironment(env);
    child.start("unshare",
        { "--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
            "--gtest_filter=CaptionModelStoreChild.AsksInsideAChrootWhoseMountTableLacksTheFolder" });
    ASSERT_TRUE(child.waitForFinished(kEventCeiling));
    const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(CaptionModelStore, VerifyMatchesBothDigestKinds)
{
    const QString root = kivo::test::freshFolder(QStringLiteral("verify"));
    const QString empty = root + "/empty";
    const QString data = root + "/data";
    put(empty, {});
    // Larger than one read chunk, so the chunks are joined in order.
    QByteArray bytes;
    for (int i = 0; i < 5 * 1024 * 1024; ++i)
        bytes.append(char(i * 7));
    put(data, bytes);
    const QString blobOfData = QString::fromLatin1(QCryptographicHash::hash(
        "blob " + QByteArray::number(bytes.size()) + QByteArray(1, '\0') + bytes, QCryptographicHash::Sha1)
                                                       .toHex());
    const struct {
        const char* name;
        QString path;
        Check check;
        qint64 size;
        bool match;
    } cases[] = {
        { "git's empty blob", empty, Check::gitBlobSHA1("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"), 0, true },
        { "the empty blob in uppercase", empty, Check::gitBlobSHA1("E69DE29BB2D1D6434B8B29AE775AD8C2E48C5391"), 0,
            true },
        { "a blob whose header names another size", empty,
            Check::gitBlobSHA1("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"), 1, false },
        { "sha256 over several chunks", data, Check::sha256(sha256(bytes)), bytes.size(), true },
        { "git blob over several chunks", data, Check::gitBlobSHA1(blobOfData), bytes.size(), true },
        { "sha256 of other bytes", data, Check::sha256(sha256("other")), bytes.size(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = CaptionModelStore::verify(c.path, c.check, c.size);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.match);
    }
    EXPECT_FALSE(CaptionModelStore::verify(root + "/missing", Check::sha256(""), 0));
}
