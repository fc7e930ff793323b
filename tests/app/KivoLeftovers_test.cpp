// kivo-test-needs: display dbus
//
// Files a kill leaves half written are gone after the next launch: an export killed
// half way leaves its partial file in the share folder, a render killed half way its
// partial movie beside the kivo; a launch once they have lain unchanged for an hour
// removes both and says so, and leaves a file that changed lately (one a Kivo this
// computer cannot see may still be writing).

#include "KivoRunning.h"

#include "share/ShareEngine.h"
#include "support/FixtureKivo.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

QString kivoProgram()
{
    return qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo");
}

QString kivosFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
}

QStringList partialFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString& name) { return !name.contains(QStringLiteral("partial")); });
    return names;
}

} // namespace

// Run by the test below in a process of its own, which it kills: an export of the
// kivo named by KIVO_TEST_SHARE_MOVIE into the default share folder.
TEST(KivoLeftovers, DISABLED_ExportUntilKilled)
{
    const QString movie = qEnvironmentVariable("KIVO_TEST_SHARE_MOVIE");
    ASSERT_FALSE(movie.isEmpty());
    ShareEngine::Environment env;
    env.keepOriginal = [] { return true; };
    env.removeOriginal = [](const QString&) { };
    env.copyToClipboard = [](const QString&) { };
    env.wallpaperURL = [] { return std::optional<QString>(); };
    env.copiesFolder = [] { return kivo::test::freshFolder("copies"); };
    env.didShare = [](const QString&, const QString&, const QString&) { };
    ShareEngine engine(env);
    auto future = engine.share(ShareKivo { "Fixture", movie, KivoEdits {} }, ShareKind::video, ShareQuality::p1080,
        ShareDestination::save(kivosFolder() + "/Exports"));
    waitUntil([&] { return future.isFinished(); }, kEventCeiling);
}

TEST(KivoLeftovers, ALaunchRemovesWhatAKilledExportAndRenderLeft)
{
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 30;
    const auto kivo = fixture.make(kivosFolder());
    ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();
    const QString exports = kivosFolder() + "/Exports";

    // Each is killed once its partial file is there.
    const auto killOnceWriting = [](QProcess& process, const QString& folder) {
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(waitUntil(
            [&] { return !partialFiles(folder).isEmpty() || process.state() == QProcess::NotRunning; }, kEventCeiling));
        // A process id of 0 would signal the whole group, this test included.
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAll().constData();
        kivo::test::signalProgram(process, SIGKILL);
        ASSERT_TRUE(process.waitForFinished(kEventCeiling));
    };
    QProcess exporting;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KIVO_TEST_SHARE_MOVIE", kivo->movieURL);
    exporting.setProcessEnvironment(environment);
    exporting.setProcessChannelMode(QProcess::MergedChannels);
    exporting.start(QCoreApplication::applicationFilePath(),
        { "--gtest_also_run_disabled_tests", "--gtest_filter=KivoLeftovers.DISABLED_ExportUntilKilled" });
    killOnceWriting(exporting, exports);
    QProcess render;
    render.setProcessChannelMode(QProcess::MergedChannels);
    render.start(kivoProgram(), { "--stage", kivo->movieURL });
    killOnceWriting(render, kivosFolder());

    const QStringList leftExport = partialFiles(exports);
    const QStringList leftRender = partialFiles(kivosFolder());
    ASSERT_EQ(leftExport.size(), 1) << "the kill leaves the export's partial file";
    EXPECT_TRUE(leftExport.first().startsWith(".kivo-partial-")) << leftExport.first().toStdString();
    ASSERT_EQ(leftRender.size(), 1) << "the kill leaves the render's partial movie";
    // The next launch comes an hour later.
    for (const QString& path : { exports + "/" + leftExport.first(), kivosFolder() + "/" + leftRender.first() }) {
        const time_t hoursAgo = ::time(nullptr) - 2 * 3600;
        const timespec times[2] = { { hoursAgo, 0 }, { hoursAgo, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    const QString stillWritten = kivosFolder() + "/Elsewhere.staged.mov.partial-5E6F7A8B";
    kivo::test::put(stillWritten, "written by a Kivo in a sandbox");

    QProcess app;
    app.setProgram(kivoProgram());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start();
    ASSERT_TRUE(app.waitForStarted());
    QByteArray output;
    EXPECT_TRUE(kivo::test::saysItIsRunning(app, output));
    EXPECT_TRUE(waitUntil(
        [&] {
            return partialFiles(exports).isEmpty()
                && partialFiles(kivosFolder()) == QStringList { QFileInfo(stillWritten).fileName() };
        },
        kEventCeiling))
        << partialFiles(exports).join(", ").toStdString() << " " << partialFiles(kivosFolder()).join(", ").toStdString();
    output += app.readAll();
    for (const QString& path : { exports + "/" + leftExport.first(), kivosFolder() + "/" + leftRender.first() })
        EXPECT_TRUE(output.contains(
            ("Kivo: removed " + path + ", a file an earlier run of Kivo left half written.").toUtf8()))
            << output.constData();
    EXPECT_TRUE(QFileInfo::exists(stillWritten));
    EXPECT_FALSE(output.contains("Elsewhere.staged.mov.partial-5E6F7A8B")) << output.constData();
    // The kivo itself and its sidecars are left as they were.
    EXPECT_TRUE(QFileInfo::exists(kivo->movieURL));
    EXPECT_TRUE(QFileInfo::exists(QString(kivo->movieURL).replace(".mov", ".cursor.json")));
    app.terminate();
    if (!app.waitForFinished(kEventCeiling))
        app.kill();
}
