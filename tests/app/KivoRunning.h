#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <csignal>

#include <gtest/gtest.h>

namespace kivo::test
{

// Waits until a started kivo says it is running in the background, gathering what it
// printed into `output` (the failure shows it).
inline ::testing::AssertionResult saysItIsRunning(QProcess& program, QByteArray& output)
{
    const bool running = waitUntil(
        [&] {
            output += program.readAll();
            return output.contains("is running");
        },
        60000);
    if (running)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "kivo never said it is running: " << output.constData();
}

// Starts the built kivo program with its output and errors in one channel, and waits
// until it says it is running.
inline ::testing::AssertionResult startKivo(QProcess& program, QByteArray& output,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    program.setProcessEnvironment(environment);
    program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start();
    if (!program.waitForStarted())
        return ::testing::AssertionFailure() << "kivo did not start: " << program.errorString().toStdString();
    return saysItIsRunning(program, output);
}

// Asks a kivo still running when the test leaves to quit, as a logout does, and kills
// it if it does not.
inline auto quitsWithTheTest(QProcess& program)
{
    return qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            kivo::test::signalProgram(program, SIGTERM);
            if (!program.waitForFinished(60000))
                program.kill();
        }
    });
}

// Where each thread of a running program stands, for a failure that found it stuck;
// says so when gdb is not there to read it.
inline QByteArray threadStacks(const QProcess& program)
{
    if (program.state() != QProcess::Running)
        return "the program is not running";
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { "-batch", "-p", QString::number(program.processId()), "-ex", "thread apply all bt 30" });
    if (!gdb.waitForFinished(kEventCeiling) || gdb.exitStatus() != QProcess::NormalExit)
        return "gdb could not read the program's threads";
    return gdb.readAll().right(60000);
}

// Where a crashed program stood: each thread's stack from the core it left in `folder`
// (its working folder, with cores allowed), when gdb is there to read it.
inline QByteArray backtraceFromCore(const QString& folder)
{
    const QStringList cores = QDir(folder).entryList({ QStringLiteral("core*") }, QDir::Files);
    if (cores.isEmpty())
        return "no core was left in " + folder.toUtf8();
    const QString core = folder + u'/' + cores.front();
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { "-batch", "-ex", "thread apply all bt 25", qEnvironmentVariable("KIVO_BUILD_DIR") + "/src/app/kivo", core });
    if (!gdb.waitForFinished(kEventCeiling))
        return "the core is " + core.toUtf8() + " (gdb could not read it)";
    return "the core is " + core.toUtf8() + "\n" + gdb.readAll().right(60000);
}

// Where a program a test found stuck or gone stands: its threads while it runs, the
// core it left when it crashed.
inline QByteArray whereItStands(const QProcess& program)
{
    if (program.state() == QProcess::Running)
        return threadStacks(program);
    if (program.exitStatus() == QProcess::CrashExit)
        return backtraceFromCore(
            program.workingDirectory().isEmpty() ? QDir::currentPath() : program.workingDirectory());
    return "it ended with " + QByteArray::number(program.exitCode());
}

// Marks the test's home as past its first run, so that the main window opens at launch.
inline ::testing::AssertionResult firstRunDone()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.norrix.kivo");
    QFile defaults(config + QStringLiteral("/defaults.json"));
    if (!QDir().mkpath(config) || !defaults.open(QIODevice::WriteOnly)
        || defaults.write(R"({"kivo4.firstRun.done": true})") < 0)
        return ::testing::AssertionFailure() << "the settings could not be written in " << config.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace kivo::test
