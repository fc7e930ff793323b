// The kivo program from a shell without a display: it prints its usage and version,
// says in one sentence that it needs a display, keeps standard error to its own line
// in a headless render, and a render stopped by a signal leaves no half-written file.

#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

struct Ran {
    int status = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

QString kivoProgram()
{
    return qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo");
}

QProcessEnvironment without(const QStringList& names)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : names)
        env.remove(name);
    return env;
}

Ran run(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kivoProgram(), args);
    Ran result;
    if (!process.waitForFinished(kEventCeiling)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitCode();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QStringList partialFiles(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString& name) { return !name.contains(QStringLiteral("partial")); });
    return names;
}

} // namespace

TEST(KivoCommandLine, HelpAndVersionNeedNoDisplay)
{
    const auto env = without({ "DISPLAY", "WAYLAND_DISPLAY" });
    const Ran version = run({ "--version" }, env);
    EXPECT_FALSE(version.crashed);
    EXPECT_EQ(version.status, 0) << version.err.constData();
    EXPECT_TRUE(version.out.startsWith("Kivo ")) << version.out.constData();
    EXPECT_TRUE(version.err.isEmpty()) << version.err.constData();

    const Ran help = run({ "--help" }, env);
    EXPECT_FALSE(help.crashed);
    EXPECT_EQ(help.status, 0) << help.err.constData();
    for (const char* line : { "kivo --stage <movie>", "kivo --reframe <movie>", "kivo --help", "kivo --version" })
        EXPECT_TRUE(help.out.contains(line)) << line;
    EXPECT_TRUE(help.err.isEmpty()) << help.err.constData();
}

TEST(KivoCommandLine, WithoutADisplayItSaysSoInOneSentence)
{
    const Ran ran = run({}, without({ "DISPLAY", "WAYLAND_DISPLAY" }));
    EXPECT_FALSE(ran.crashed);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err,
        "Kivo: no X display could be reached (DISPLAY is not set); Kivo records an X11 desktop and must be started "
        "inside one.\n");
    EXPECT_TRUE(ran.out.isEmpty()) << ran.out.constData();
}

TEST(KivoCommandLine, AHeadlessFailureIsOneLineEvenWithoutARuntimeFolder)
{
    const QString folder = kivo::test::freshFolder();
    for (const auto& [mode, failed] :
        { std::pair { "--stage", "staging failed: " }, { "--reframe", "reframing failed: " } }) {
        const Ran ran = run({ mode, folder + "/missing.mov" }, without({ "DISPLAY", "XDG_RUNTIME_DIR" }));
        EXPECT_FALSE(ran.crashed);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err.count('\n'), 1) << ran.err.constData();
        EXPECT_TRUE(ran.err.startsWith(failed)) << ran.err.constData();
    }
}

TEST(KivoCommandLine, ARenderEndedByASignalLeavesNoPartialFile)
{
    kivo::test::FixtureKivo fixture;
    fixture.seconds = 20;
    const QString folder = kivo::test::freshFolder();
    auto kivo = fixture.make(folder);
    ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    const struct {
        const char* mode;
        int signal;
    } cases[] = { { "--stage", SIGINT }, { "--reframe", SIGTERM } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess render;
        render.setProcessEnvironment(without({ "DISPLAY" }));
        render.start(kivoProgram(), { c.mode, kivo->movieURL });
        ASSERT_TRUE(render.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return !partialFiles(folder).isEmpty(); }, 60000));
        // A process id of 0 would signal the whole group, this test included.
        ASSERT_EQ(render.state(), QProcess::Running);
        kivo::test::signalProgram(render, c.signal);
        ASSERT_TRUE(render.waitForFinished(30000));
        // It dies of the signal, as a shell shows it: 128 + the signal's number.
        EXPECT_EQ(render.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(render.exitCode(), c.signal);
        EXPECT_TRUE(partialFiles(folder).isEmpty()) << partialFiles(folder).join(", ").toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(),
            before.join(", ").toStdString());
    }
}
