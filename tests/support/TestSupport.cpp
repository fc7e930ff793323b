#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace kivo::test
{

::testing::AssertionResult haveDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return ::testing::AssertionFailure()
            << "This test needs an X display, and none was given: declare it with the line "
               "\"// kivo-test-needs: display\" and run it through ctest (tests/support/kivo-test-env).";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult haveSessionBus()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return ::testing::AssertionFailure()
            << "This test needs a private D-Bus session bus, and none was given: declare it with the line "
               "\"// kivo-test-needs: dbus\" and run it through ctest (tests/support/kivo-test-env).";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult haveSoundServer()
{
    if (qEnvironmentVariableIsEmpty("KIVO_TEST_ROOT")
        || runProgram(QStringLiteral("pactl"), { QStringLiteral("info") }) != 0)
        return ::testing::AssertionFailure()
            << "This test needs a sound server, and none was given: declare it with the line "
               "\"// kivo-test-needs: pulse\" and run it through ctest (tests/support/kivo-test-env).";
    return ::testing::AssertionSuccess();
}

QString freshFolder(const QString& name)
{
    const QString base
        = qEnvironmentVariableIsEmpty("KIVO_TEST_ROOT") ? QDir::tempPath() : qEnvironmentVariable("KIVO_TEST_ROOT");
    const QString path
        = QDir(base).filePath(name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    QDir().mkpath(path);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("KIVO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(KIVO_TEST_SOURCE_DIR) : fromEnv;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void reportFigure(double seconds, double bound, const char* what)
{
    // QString's numbers, not printf's: the suite runs under a locale with a decimal comma.
    const QString line = QStringLiteral("%1: %2 s (bound %3 s%4)")
                             .arg(QLatin1String(what))
                             .arg(seconds, 0, 'f', 3)
                             .arg(bound)
                             .arg(seconds <= bound ? QStringLiteral(", kept") : QStringLiteral(", over"));
    std::printf("[ figure   ] %s\n", qPrintable(line));
    ::testing::Test::RecordProperty(what, qPrintable(QString::number(seconds, 'f', 3)));
}

int signalProgram(const QProcess& program, int signal)
{
    const qint64 pid = program.processId();
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(pid_t(pid), signal);
}

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer a program is started with fork and exec, which the sanitizer
// follows. Qt starts its processes in a way it does not see, and afterwards it reports
// races between threads that a mutex orders.
int runProgram(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    std::vector<QByteArray> words { program.toLocal8Bit() };
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2] = { -1, -1 };
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // As QProcess would: the output to whoever asked for it, else nowhere; the
        // errors nowhere when the output is asked for, else to the test's log.
        const int null = ::open("/dev/null", O_WRONLY);
        if (out)
            ::dup2(pipeFds[1], STDOUT_FILENO);
        else if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (out && null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (out) {
        ::close(pipeFds[1]);
        out->clear();
    }
    QDeadlineTimer deadline(timeoutMs);
    int status = 0;
    for (;;) {
        if (out) {
            pollfd readable { pipeFds[0], POLLIN, 0 };
            if (::poll(&readable, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n > 0) {
                    out->append(buffer, n);
                    continue;
                }
            }
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0) {
            if (out)
                ::close(pipeFds[0]);
            return -1;
        }
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (out)
                ::close(pipeFds[0]);
            return -1;
        }
        if (!out)
            QThread::msleep(10);
    }
    if (out) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, n);
        ::close(pipeFds[0]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#else
int runProgram(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
#endif

namespace
{
std::optional<QPoint> pointerPosition()
{
    QByteArray out;
    if (runProgram(QStringLiteral("xdotool"), { QStringLiteral("getmouselocation"), QStringLiteral("--shell") }, &out)
        != 0)
        return std::nullopt;
    std::optional<int> x, y;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        if (line.startsWith("X=")) {
            const int v = line.mid(2).toInt(&ok);
            if (ok)
                x = v;
        } else if (line.startsWith("Y=")) {
            const int v = line.mid(2).toInt(&ok);
            if (ok)
                y = v;
        }
    }
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}
} // namespace

bool movePointer(QPoint at)
{
    if (pointerPosition() == at)
        return true;
    return runProgram(QStringLiteral("xdotool"),
               { QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                   QString::number(at.y()) })
        == 0;
}

bool clickPointer(QPoint at, int button, int times)
{
    if (!movePointer(at))
        return false;
    return runProgram(QStringLiteral("xdotool"),
               { QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
                   QStringLiteral("120"), QString::number(button) })
        == 0;
}

StandardErrorCapture::StandardErrorCapture()
    : path_(QDir(freshFolder()).filePath(QStringLiteral("stderr.txt")))
{
    std::fflush(stderr);
    const int file = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    saved_ = ::dup(2);
    if (saved_ >= 0)
        ::dup2(file, 2);
    ::close(file);
}

StandardErrorCapture::~StandardErrorCapture()
{
    restore();
}

void StandardErrorCapture::restore()
{
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
}

QByteArray StandardErrorCapture::said()
{
    restore();
    return contents(path_);
}

} // namespace kivo::test
