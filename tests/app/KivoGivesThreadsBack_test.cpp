// kivo-test-needs: display dbus pulse
// kivo-test-timeout: 900
//
// Recordings one after another in one launch of the kivo program, each stopped with the
// hot key, through the staged moment into the editor and back to the library, as a person
// goes: once each recording is staged and the library shows again, the program runs no
// more threads than it did after the first. An encoder or decoder kept past its job keeps
// a pool of parked threads (x264's: a dozen and more), so a count read from
// /proc/<pid>/task shows it whatever the machine's load.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "day/DayDesk.h"

#include "platform/defaults/Defaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>


using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// Kivo's beacon, as another app of the same user follows it.
class Beacon : public QObject
{
    Q_OBJECT

public:
    Beacon()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kivo-threads-beacon")))
    {
        bus.connect(QString(), QStringLiteral("/app/kivo"), QStringLiteral("app.kivo"), QStringLiteral("recording"),
            this, SLOT(onBeacon(QDBusMessage)));
    }
    QString last;

public slots:
    void onBeacon(const QDBusMessage& message)
    {
        if (!message.arguments().isEmpty())
            last = message.arguments().first().toString();
    }

private:
    QDBusConnection bus;
};

int threadsOf(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(KivoGivesThreadsBack, AfterEachRecordingTheLibraryRunsNoMoreThreadsThanAfterTheFirst)
{
    KIVO_REQUIRE_DISPLAY();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    kivo::day::Accessibility a11y;
    QString why;
    ASSERT_TRUE(a11y.connect(&why)) << why.toStdString();
    ASSERT_TRUE(kivo::test::firstRunDone());
    capture_test::setCaptureDefaults(false, true);
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("countdown"), false);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("sine"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
    const auto staged = [&] { return QDir(folder).entryList({ "*.staged.mov" }, QDir::Files).size(); };

    Beacon beacon;
    QProcess program;
    QByteArray output;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The library's back button is found and pressed as a screen reader would.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const auto cleanup = kivo::test::quitsWithTheTest(program);
    ASSERT_TRUE(kivo::test::startKivo(program, output, environment));
    ASSERT_TRUE(waitUntil([&] { return beacon.last == "idle"; })) << output.constData();
    const auto backButton = [&] { return a11y.named(QStringLiteral("Back to Kivos")); };

    std::optional<int> afterFirst;
    for (int recording = 1; recording <= 3; ++recording) {
        SCOPED_TRACE(recording);
        ASSERT_EQ(capture_test::xdotool({ "key", "super+shift+2" }), 0);
        ASSERT_TRUE(waitUntil([&] { return beacon.last.startsWith("rolling "); }, kEventCeiling)) << output.constData();
        capture_test::spin(1500);
        ASSERT_EQ(capture_test::xdotool({ "key", "super+shift+2" }), 0);
        ASSERT_TRUE(waitUntil([&] { return beacon.last == "idle"; }, kEventCeiling)) << output.constData();
        // The editor comes up with the kivo once the moment hands over; back to the library.
        std::optional<kivo::day::AtspiRef> back;
        ASSERT_TRUE(waitUntil([&] { return (back = backButton()).has_value(); }, kEventCeiling))
            << a11y.names().join(u'|').toStdString() << output.constData();
        ASSERT_TRUE(kivo::day::clickAt(a11y.extents(*back).center()));
        ASSERT_TRUE(waitUntil([&] { return !backButton(); }, kEventCeiling)) << "the library shows again";
        ASSERT_TRUE(waitUntil([&] { return staged() == qsizetype(recording); }, kEventCeiling)) << output.constData();

        const qint64 pid = program.processId();
        if (!afterFirst) {
            afterFirst = threadsOf(pid);
            continue;
        }
        // Threads of work just done (a pool's idle ones, a thumbnail's) may take a while to
        // go; an encoder's or a player's never go.
        int now = 0;
        EXPECT_TRUE(waitUntil([&] { return (now = threadsOf(pid)) <= *afterFirst + 2; }, kEventCeiling))
            << now << " threads against " << *afterFirst << " after the first recording";
    }
}

#include "KivoGivesThreadsBack_test.moc"
