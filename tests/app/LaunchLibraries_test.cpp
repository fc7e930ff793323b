// kivo-test-needs: display dbus pulse
//
// What a launch maps and what the first use of a feature opens: the kivo program shows
// its main window without FFmpeg, the speech engines, libheif, the updater's libraries
// or PipeWire, and a feature whose library is missing says so when it is first used.

#include "KivoRunning.h"
#include "support/XAtoms.h"

#include "platform/audio/SoundServer.h"
#include "platform/desktop/ReduceMotion.h"
#include "platform/image/Heic.h"
#include "platform/libraries/Libraries.h"
#include "platform/pipewire/VideoOutlet.h"
#include "platform/player/SoundOut.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/WhisperEngine.h"
#include "platform/update/ArchiveUnpacker.h"
#include "platform/update/SignatureVerifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <libheif/heif.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using platform::libraries::Library;

namespace
{

constexpr Library kLazy[] = { Library::avutil, Library::avcodec, Library::avformat, Library::avfilter, Library::swscale,
    Library::swresample, Library::heif, Library::archive, Library::sodium, Library::pocketsphinx, Library::whisper,
    Library::pipewire, Library::pulse, Library::pulseSimple, Library::gio };

using kivo::test::windowMapped;

// The file names of the shared objects process `pid` has mapped.
QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList names;
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(slash))).fileName();
        if (name.contains(QLatin1String(".so")) && !names.contains(name))
            names << name;
    }
    return names;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

TEST(LaunchLibraries, theMainWindowShowsWithoutTheLibrariesOfLaterFeatures)
{
    KIVO_REQUIRE_DISPLAY();
    // A first run already done: the main window opens at launch.
    ASSERT_TRUE(kivo::test::firstRunDone());

    QProcess program;
    program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto pid = uint32_t(program.processId());
    EXPECT_TRUE(waitUntil([&] { return windowMapped(connection, pid); }, kEventCeiling)) << output.constData();
    xcb_disconnect(connection);
    // Settled: nothing started at launch may open them a little later either.
    double last = residentMiB(pid);
    QElapsedTimer steady;
    steady.start();
    waitUntil(
        [&] {
            if (const double now = residentMiB(pid); std::abs(now - last) >= 1) {
                last = now;
                steady.restart();
            }
            return steady.elapsed() >= 2000;
        },
        60000);

    const QStringList mapped = mappedLibraries(program.processId());
    EXPECT_GT(mapped.size(), 10) << "the maps of the process were not read";
    for (const Library library : kLazy) {
        const QString file = QString::fromUtf8(platform::libraries::fileName(library));
        for (const QString& name : mapped)
            EXPECT_FALSE(name.startsWith(file)) << name.toStdString() << " is mapped at launch";
    }
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
}

TEST(LaunchLibraries, eachLibraryOpensWithEveryFunctionKivoCalls)
{
    for (const Library library : kLazy) {
        SCOPED_TRACE(platform::libraries::fileName(library));
        const auto opened = platform::libraries::open(library);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().toStdString());
        EXPECT_TRUE(platform::libraries::isOpen(library));
    }
}

// A feature's first use with its library missing, and what it says: each runs in a
// process of its own, so that the library stays missing for that feature alone.
struct MissingCase {
    const char* feature;
    Library library;
    std::function<QString()> firstUse; // what the feature reports
    const char* says; // a pattern of what it says, on standard error
};

TEST(LaunchLibraries, aMissingLibraryIsAClearErrorAtTheFeaturesFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = QDir::tempPath();
    const MissingCase cases[] = {
        { "HEIC", Library::heif,
            [&] {
                const auto written = platform::image::writeHeic(
                    folder + QStringLiteral("/a.heic"), { QImage(8, 8, QImage::Format_RGB32) }, 0.5);
                return written ? QStringLiteral("written") : written.error();
            },
            "HEIC pictures cannot be read or written: libkivo-missing\\.so\\.1 could not be opened" },
        { "Whisper", Library::whisper,
            [&] {
                const auto engine = platform::speech::WhisperEngine::load({ .modelFolder = folder });
                return engine ? QStringLiteral("loaded") : engine.error().message;
            },
            "The Whisper engine cannot be used: libkivo-missing\\.so\\.1 could not be opened" },
        { "speech recognizer", Library::pocketsphinx,
            [&] {
                std::atomic<bool> done = false;
                QString said;
                const auto recognizer = platform::speech::SpeechRecognizer::make(QStringLiteral("en_US"));
                const auto task = recognizer->recognitionTask(
                    { .url = folder + QStringLiteral("/none.mov") }, [&](const auto&, const auto& error) {
                        said = error ? error->message : QStringLiteral("recognized");
                        done = true;
                    });
                waitUntil([&] { return done.load(); }, 30000);
                return said;
            },
            "The speech recognizer cannot be used: libkivo-missing\\.so\\.1 could not be opened" },
        { "update archive", Library::archive,
            [&] {
                return platform::update::unpackArchive(folder + QStringLiteral("/a.tar"), folder)
                    .value_or(QStringLiteral("unpacked"));
            },
            "libkivo-missing\\.so\\.1 could not be opened" },
        { "update signature", Library::sodium,
            [&] {
                const platform::update::SignatureVerifier verifier(QByteArray(32, 'k'));
                return verifier.verify("message", QByteArray(64, 's')) ? QStringLiteral("verified")
                                                                       : QStringLiteral("refused");
            },
            "update signatures cannot be checked: libkivo-missing\\.so\\.1 could not be opened(.|\n)*refused" },
        { "PipeWire", Library::pipewire,
            [&] {
                platform::pipewire::VideoOutlet outlet;
                const auto lookup = outlet.find(QStringLiteral("kivo.uid"), QStringLiteral("1"),
                    QStringLiteral("Kivo sink"), QStringLiteral("/usr/bin/kivo-camera"));
                return lookup.target ? QStringLiteral("found") : QStringLiteral("no camera");
            },
            "PipeWire cannot be used: libkivo-missing\\.so\\.1 could not be opened(.|\n)*no camera" },
        { "sound server", Library::pulse,
            [] {
                const auto sources = platform::audio::SoundServer::sources();
                return sources ? QStringLiteral("listed") : sources.error();
            },
            "The sound client could not start: libkivo-missing\\.so\\.1 could not be opened" },
        { "desktop settings", Library::gio,
            [] { return platform::desktop::reduceMotion() ? QStringLiteral("still") : QStringLiteral("animated"); },
            "the desktop's settings cannot be read: libkivo-missing\\.so\\.1 could not be opened(.|\n)*animated" },
        { "preview sound", Library::pulseSimple,
            [] {
                platform::player::SoundOut out;
                std::atomic<int> pulled = 0;
                out.start([&](float* interleaved, int frames) {
                    std::fill(interleaved, interleaved + frames * platform::player::SoundOut::kChannels, 0.0f);
                    ++pulled;
                });
                // Silent, and still pulled at the sample rate.
                waitUntil([&] { return pulled > 2; }, 30000);
                return out.isSilent() && pulled > 2 ? QStringLiteral("plays silently") : QStringLiteral("stalled");
            },
            "the preview plays without sound: libkivo-missing\\.so\\.1 could not be opened(.|\n)*plays silently" },
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.feature);
        EXPECT_EXIT(
            {
                platform::libraries::openBy(c.library, "libkivo-missing.so.1");
                std::fprintf(stderr, "%s\n", qPrintable(c.firstUse()));
                std::fflush(stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.says);
    }
}

TEST(LaunchLibraries, aFunctionCalledWithItsLibraryMissingEndsKivoWithWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::libraries::openBy(Library::heif, "libkivo-missing.so.1");
            heif_init(nullptr);
        },
        ::testing::ExitedWithCode(127), "Kivo: libkivo-missing\\.so\\.1 could not be opened .*cannot go on without it");
}

} // namespace
