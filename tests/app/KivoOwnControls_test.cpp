// kivo-test-needs: display dbus pulse statusnotifier
// kivo-test-timeout: 900
//
// Recordings of a still screen, silent or narrated into the microphone, ended with each
// of Kivo's own controls: its stop hot key (after its mark and pause hot keys), Quit in
// its own window, and the tray item's click and its menu (opened with a right click) as
// the desktop's tray host reports them. Those controls are not the person's work, so the
// automatic edit keeps a silent recording whole and zooms in on none of them, and it
// never trims into what the person said, even when the original recording is not kept.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

// Seconds of sound above -50 dBFS (RMS over 20 ms) in every audio track of a file.
double spokenSeconds(const QString& path)
{
    using platform::media::MovieReader;
    auto opened = MovieReader::openSound(path);
    if (!opened)
        return 0;
    double spoken = 0;
    for (int track = 0; track < (*opened)->audioTrackCount(); ++track) {
        const auto sound = (*opened)->readAudio(track, MovieReader::AudioFormat { 48000, 1 });
        if (!sound)
            continue;
        constexpr size_t kWindow = 960;
        for (size_t at = 0; at + kWindow <= sound->samples.size(); at += kWindow) {
            double sum = 0;
            for (size_t i = at; i < at + kWindow; ++i)
                sum += double(sound->samples[i]) * sound->samples[i];
            if (20 * std::log10(std::sqrt(sum / kWindow) + 1e-12) > -50)
                spoken += 0.02;
        }
    }
    return spoken;
}

// Another app of the same user following Kivo's beacon.
class Beacon : public QObject
{
    Q_OBJECT

public:
    Beacon()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kivo-controls-beacon")))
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

// The service of Kivo's tray item, as the tray host knows it.
QString trayItem()
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
    return items.size() == 1 ? items.first().section(u'/', 0, 0) : QString();
}

// The id of the tray menu's item labelled `label`, as the tray host reads the menu.
int trayMenuItem(const QString& item, const QString& label)
{
    QProcess layout;
    layout.start(QStringLiteral("gdbus"),
        { "call", "--session", "-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.GetLayout", "0", "--", "-1",
            "@as []" });
    layout.waitForFinished(15000);
    const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'%1'>").arg(label));
    const auto match = entry.match(QString::fromUtf8(layout.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

enum class Control { stopHotKey, quitInKivosWindow, trayItem, trayMenu };

struct Case {
    const char* what;
    Control control;
    bool narrated;
};

class KivoOwnControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
        // The microphone hears what is played into the sink "voice".
        ASSERT_EQ(kivo::test::runProgram("pactl", { "load-module", "module-null-sink", "sink_name=voice" }), 0);
        ASSERT_EQ(kivo::test::runProgram(
                      "pactl", { "load-module", "module-remap-source", "source_name=mic", "master=voice.monitor" }),
            0);
        words = kivo::test::freshFolder("voice") + QStringLiteral("/words.wav");
        ASSERT_EQ(kivo::test::runProgram("espeak-ng",
                      { "-w", words, "Here is the chart of this quarter. Sales went up in every region." }),
            0);
        said = spokenSeconds(words);
        ASSERT_GT(said, 2.0);
    }

    QStringList rawMovies() const
    {
        QStringList names = QDir(folder).entryList({ "*.mov" }, QDir::Files, QDir::Name);
        names.removeIf([](const QString& n) { return n.endsWith(".staged.mov") || n.endsWith(".camera.mov"); });
        return names;
    }
    QStringList stagedMovies() const { return QDir(folder).entryList({ "*.staged.mov" }, QDir::Files, QDir::Name); }

    // One recording from launch to its staged movie.
    void record(const Case& c)
    {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            QFile::remove(file.absoluteFilePath());
        setCaptureDefaults(false, c.narrated);
        auto& d = platform::Defaults::standard();
        d.set(QStringLiteral("countdown"), false);
        d.set(QStringLiteral("micDeviceUID"), QStringLiteral("mic"));
        // The narrated recordings are the ones a trim would lose words of.
        d.set(QStringLiteral("keepRaw"), !c.narrated);
        // The pointer rests where the tray host's panel would be, and never moves.
        ASSERT_EQ(xdotool({ "mousemove", "1900", "1070" }), 0);

        Beacon beacon;
        QProcess program;
        QByteArray output;
        const auto cleanup = kivo::test::quitsWithTheTest(program);
        ASSERT_TRUE(kivo::test::startKivo(program, output));
        ASSERT_TRUE(waitUntil([&] { return beacon.last == "idle"; })) << output.constData();
        if (c.control == Control::trayItem || c.control == Control::trayMenu)
            ASSERT_TRUE(waitUntil([] { return !trayItem().isEmpty(); }, kEventCeiling));

        ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
        ASSERT_TRUE(waitUntil([&] { return beacon.last.startsWith("rolling "); }, kEventCeiling)) << output.constData();
        spin(1000);
        if (c.narrated)
            ASSERT_EQ(kivo::test::runProgram("paplay", { "--device=voice", words }), 0);
        if (c.control == Control::stopHotKey) {
            // Kivo's mark and pause hot keys along the way.
            ASSERT_EQ(xdotool({ "key", "super+m" }), 0);
            spin(500);
            ASSERT_EQ(xdotool({ "key", "super+shift+p" }), 0);
            ASSERT_TRUE(waitUntil([&] { return beacon.last.startsWith("paused "); })) << beacon.last.toStdString();
            ASSERT_EQ(xdotool({ "key", "super+shift+p" }), 0);
            ASSERT_TRUE(waitUntil([&] { return beacon.last.startsWith("rolling "); })) << beacon.last.toStdString();
        }
        spin(2000);

        switch (c.control) {
        case Control::stopHotKey:
            ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
            break;
        case Control::quitInKivosWindow:
            ASSERT_EQ(xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Kivo$", "windowfocus", "--sync" }), 0);
            ASSERT_EQ(xdotool({ "key", "ctrl+q" }), 0);
            break;
        case Control::trayItem: {
            // The host's panel takes the press, then tells Kivo its item was clicked.
            ASSERT_EQ(xdotool({ "click", "1" }), 0);
            QDBusInterface item(trayItem(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), QDBusConnection::sessionBus());
            const QDBusMessage reply = item.call(QStringLiteral("Activate"), 1900, 1070);
            ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
            break;
        }
        case Control::trayMenu: {
            // A right click: the host asks for the menu and draws it; the person's next
            // press picks its Stop.
            const int stop = trayMenuItem(trayItem(), QStringLiteral("Stop"));
            ASSERT_GT(stop, 0) << "the tray menu offers Stop while recording";
            ASSERT_EQ(xdotool({ "click", "3" }), 0);
            QDBusInterface menu(trayItem(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                QDBusConnection::sessionBus());
            QDBusMessage reply = menu.call(QStringLiteral("AboutToShow"), 0);
            ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
            spin(700);
            ASSERT_EQ(xdotool({ "click", "1" }), 0);
            reply = menu.call(QStringLiteral("Event"), stop, QStringLiteral("clicked"),
                QVariant::fromValue(QDBusVariant(QVariant(0))), 0u);
            ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
            break;
        }
        }

        if (c.control == Control::quitInKivosWindow) {
            ASSERT_TRUE(program.waitForFinished(90000)) << output.constData();
        } else {
            ASSERT_TRUE(waitUntil([&] { return beacon.last == "idle"; }, 90000)) << output.constData();
        }
        ASSERT_TRUE(waitUntil([&] { return stagedMovies().size() == 1; }, 90000))
            << (output += program.readAll()).constData() << QDir(folder).entryList().join(u' ').toStdString()
            << "\nWhere Kivo stands:\n"
            << kivo::test::whereItStands(program).constData();
        const QString staged = folder + u'/' + stagedMovies().front();
        if (c.narrated) {
            // A quit keeps only the staged movie; a stop opens the kivo in the editor, which
            // keeps its original while it holds it open. Either way, the staged movie (published
            // whole, by rename) holds every word said.
            if (c.control == Control::quitInKivosWindow)
                ASSERT_TRUE(waitUntil([&] { return rawMovies().isEmpty(); }, kEventCeiling))
                    << rawMovies().join(", ").toStdString();
            EXPECT_GE(spokenSeconds(staged), 0.9 * said) << "of " << said << " s said; " << output.constData();
            return;
        }
        // Nothing the person did: the edit keeps the whole recording.
        ASSERT_EQ(rawMovies().size(), 1u);
        const QString edits = QString(folder + u'/' + rawMovies().front()).replace(".mov", ".edits.json");
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(edits); }, kEventCeiling)) << output.constData();
        const QByteArray text = kivo::test::contents(edits);
        EXPECT_FALSE(text.contains("\"trimIn\"")) << text.constData();
        EXPECT_FALSE(text.contains("\"trimOut\"")) << text.constData();
        EXPECT_TRUE(QJsonDocument::fromJson(text).object().value("zooms").toArray().isEmpty())
            << "no zoom on a press at Kivo's own control: " << text.constData();
    }

    QString folder;
    QString words;
    double said = 0;
};

} // namespace

TEST_F(KivoOwnControls, AreNotThePersonsWorkAndNeverCostAWordSaid)
{
    const Case cases[] = {
        { "the stop hot key, silent", Control::stopHotKey, false },
        { "the stop hot key, narrated", Control::stopHotKey, true },
        { "Quit in Kivo's window, silent", Control::quitInKivosWindow, false },
        { "Quit in Kivo's window, narrated", Control::quitInKivosWindow, true },
        { "the tray item, silent", Control::trayItem, false },
        { "the tray item, narrated", Control::trayItem, true },
        { "the tray item's menu, silent", Control::trayMenu, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record(c);
        if (HasFatalFailure())
            return;
    }
}

#include "KivoOwnControls_test.moc"
