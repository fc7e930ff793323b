// kivo-test-needs: display dbus pulse
//
// The kivo program keeps the allocator to a few arenas: its many threads share them, so
// what they free is reused, not kept in one arena per thread.

#include "KivoRunning.h"

#include "platform/tasks/FreedMemory.h"
#include "support/XAtoms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

using kivo::test::waitUntil;

namespace
{

// The allocator's thread arenas in process `pid`: each lives in heaps of 64 MiB reserved
// at a 64 MiB boundary, an anonymous read-write part followed by the inaccessible rest.
int arenaHeaps(qint64 pid)
{
    constexpr quint64 kHeap = quint64(64) << 20;
    struct Map {
        quint64 from, to;
        QByteArray access;
        bool anonymous;
    };
    std::vector<Map> maps;
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        maps.push_back({ range.value(0).toULongLong(nullptr, 16), range.value(1).toULongLong(nullptr, 16), fields[1],
            fields.size() == 5 });
    }
    int heaps = 0;
    for (size_t i = 0; i < maps.size(); ++i) {
        const Map& m = maps[i];
        if (!m.anonymous || m.access != "rw-p" || m.from % kHeap != 0)
            continue;
        quint64 end = m.to;
        if (i + 1 < maps.size() && maps[i + 1].from == m.to && maps[i + 1].anonymous && maps[i + 1].access == "---p")
            end = maps[i + 1].to;
        heaps += end - m.from == kHeap ? 1 : 0;
    }
    return heaps;
}

} // namespace

TEST(AllocatorArenas, TheProgramsThreadsShareAFewArenas)
{
    KIVO_REQUIRE_DISPLAY();
    // A first run already done: the main window opens at launch, with its threads.
    ASSERT_TRUE(kivo::test::firstRunDone());

    QProcess program;
    program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    const qint64 pid = program.processId();
    // Each thread that allocates has its arena once the window is drawn and the workers
    // have started: the window on the screen, then no thread started or ended for a second.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return kivo::test::windowMapped(connection, uint32_t(pid)); }, 60000))
        << output.constData();
    xcb_disconnect(connection);
    const auto threads = [pid] { return QDir(QStringLiteral("/proc/%1/task").arg(pid)).count(); };
    uint before = threads();
    QElapsedTimer sinceChange;
    sinceChange.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (const uint now = threads(); now != before) {
                before = now;
                sinceChange.restart();
            }
            return sinceChange.elapsed() >= 1000;
        },
        60000));
    const int heaps = arenaHeaps(pid);
    ASSERT_GE(heaps, 0) << "the program's maps could not be read";
    // The main arena lives in the program's own heap, not in these.
    EXPECT_LE(heaps, platform::tasks::kAllocatorArenas - 1) << output.constData();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
}
