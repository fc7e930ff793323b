#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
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

} // namespace kivo::test
