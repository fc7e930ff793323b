#pragma once

#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

class QProcess;

namespace kivo::test
{

// Passes when the harness gave this test an X display; otherwise fails with a
// sentence that says how to get one.
::testing::AssertionResult haveDisplay();
::testing::AssertionResult haveSessionBus();
::testing::AssertionResult haveSoundServer();

// A fresh empty folder for one test, under the harness's temporary HOME.
QString freshFolder(const QString& name = QStringLiteral("work"));

// The bytes of a file, or "<missing>" when it cannot be read.
QByteArray contents(const QString& path);

// Writes `bytes` to `path` directly (not through Kivo's own file layer), as a fixture
// or a damaged file; fails the test when it cannot.
void put(const QString& path, const QByteArray& bytes);

// The source tree, for fixtures in tests/.
QString sourceDir();

// Runs the Qt event loop until `done` answers true or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// How long a test waits for an event it asserts comes: a window mapped, a frame landed, a
// file written, a program ended. A wait ends as soon as its event lands, so this costs a
// quiet run nothing; it is this long because a machine busy with other builds has taken
// past 30 s for what takes one alone.
inline constexpr int kEventCeiling = 120000;

// Reports a time measured on the wall clock beside the bound it is meant to keep, in the
// test's output and as a property of its result. Never a verdict: how fast the machine
// is belongs to the benchmarks, and a test must hold however busy the machine is.
void reportFigure(double seconds, double bound, const char* what);

// Runs a program to completion and returns its exit code (-1 when it could not
// start); its standard output lands in `out` when given.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 60000);

// Sends `signal` to the program and to nothing else; -1 (ESRCH) once it has ended. An
// ended QProcess gives 0 for its id, and kill(0, ...) reaches every process of the run.
int signalProgram(const QProcess& program, int signal);

// Moves the X pointer to `at` and waits until the server has it there. xdotool's own
// --sync waits for the pointer to leave where it was, so a move to where it already is
// would stall for xdotool's 15 s give-up time and land a click that much later.
bool movePointer(QPoint at);
// movePointer, then `times` clicks of `button`.
bool clickPointer(QPoint at, int button = 1, int times = 1);

// Sends this process's standard error into a fresh file until `said()` or the end of
// its scope, so a test can read what reached the terminal.
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    bool capturing() const { return saved_ >= 0; }
    // Gives standard error back and returns what was written to it meanwhile.
    QByteArray said();

private:
    void restore();
    QString path_;
    int saved_ = -1;
};

} // namespace kivo::test

#define KIVO_REQUIRE_DISPLAY() ASSERT_TRUE(::kivo::test::haveDisplay())
#define KIVO_REQUIRE_SESSION_BUS() ASSERT_TRUE(::kivo::test::haveSessionBus())
#define KIVO_REQUIRE_SOUND_SERVER() ASSERT_TRUE(::kivo::test::haveSoundServer())
