#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>

// One Qt application for the whole test program: the offscreen platform unless
// the harness gave the test an X display.
int main(int argc, char** argv)
{
    // Line by line, so that a test the harness stops at its timeout still shows what failed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
