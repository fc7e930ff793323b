#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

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
