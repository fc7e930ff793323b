#include "CameraExtensionSink.h"

#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <climits>

namespace
{

// The virtual camera's side of the agreement with kivo-camera (kivo-camera keeps the
// same values in its own source).
const QString deviceUid = QStringLiteral("com.norrix.kivo.camera.device");
const QString uidKey = QStringLiteral("kivo.device.uid");
const QString sinkDescription = QStringLiteral("Kivo Camera Sink");
const QString cameraProgramName = QStringLiteral("kivo-camera");
const QString streamName = QStringLiteral("kivo.live.camera");
constexpr int canvasWidth = 1920;
constexpr int canvasHeight = 1080;
constexpr int canvasFps = 60;
constexpr int sinkQueueSize = 8;

} // namespace

CameraExtensionSink::CameraExtensionSink()
    : CameraExtensionSink(installedCameraProgram())
{
}

CameraExtensionSink::CameraExtensionSink(QString cameraProgram)
    : cameraProgram_(std::move(cameraProgram))
{
}

CameraExtensionSink::~CameraExtensionSink()
{
    if (connected)
        outlet.stop();
}

QString CameraExtensionSink::installedCameraProgram()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    return QFileInfo(QFile::decodeName(QByteArray(self, int(n)))).absoluteDir().absoluteFilePath(cameraProgramName);
}

QString CameraExtensionSink::notInstalledSentence()
{
    return QStringLiteral("Kivo Camera is not installed. Install it from Settings, and every video app gains a "
                          "camera named Kivo.");
}

QString CameraExtensionSink::inboxMissingSentence()
{
    return QStringLiteral("Kivo Camera is installed but its inbox is missing — an old version may still be running. "
                          "Restart the computer to finish the update.");
}

QString CameraExtensionSink::queueRefusedSentence(int status)
{
    return QStringLiteral("Kivo Camera refused its frame queue (error %1). Restarting the computer usually clears this.")
        .arg(status);
}

QString CameraExtensionSink::wouldNotStartSentence(int status)
{
    return QStringLiteral("Kivo Camera would not start its inbox (error %1). Quit the apps using the camera, then go "
                          "live again; a restart clears it if not.")
        .arg(status);
}

QString CameraExtensionSink::notTakingFramesSentence()
{
    return QStringLiteral("Kivo Camera is not taking frames — the extension has stopped pulling. Stop and go live "
                          "again; if it persists, restart the computer.");
}

QString CameraExtensionSink::name() const
{
    return QStringLiteral("Virtual camera");
}

LiveSinkHealth CameraExtensionSink::health() const
{
    std::lock_guard guard(lock);
    if (!opened)
        return LiveSinkHealth::idle();
    if (sentence)
        return LiveSinkHealth::failed(*sentence);
    if (!consumedAny)
        return LiveSinkHealth::opening();
    if (refusedInARow >= stalledAfter)
        return LiveSinkHealth::failed(notTakingFramesSentence());
    return LiveSinkHealth::running(dropped);
}

int CameraExtensionSink::buffersHeld() const
{
    // Every frame is copied into the camera's own buffers: none of the pipeline's is kept.
    return 0;
}

// The format is not read: the pipeline always renders the camera's one format. Never
// fails: a camera that cannot be reached is told through health().
std::expected<void, QString> CameraExtensionSink::open(const LiveFormat&)
{
    {
        std::lock_guard guard(lock);
        opened = true;
        consumedAny = false;
        dropped = 0;
        sentence.reset();
    }
    connectIfNeeded();
    return {};
}

void CameraExtensionSink::connectIfNeeded()
{
    if (connected)
        return;
    const double now = platform::tasks::uptimeSeconds();
    if (now <= lastConnectAttempt + connectInterval)
        return;
    lastConnectAttempt = now;
    auto fail = [this](QString why) {
        std::lock_guard guard(lock);
        sentence = std::move(why);
    };
    const auto lookup = outlet.find(uidKey, deviceUid, sinkDescription, cameraProgram_);
    if (!lookup.target) {
        fail(lookup.missing == platform::pipewire::VideoOutlet::Missing::device ? notInstalledSentence()
                                                                                 : inboxMissingSentence());
        return;
    }
    if (const int status = outlet.makeStream(streamName, canvasWidth, canvasHeight, canvasFps, sinkQueueSize);
        status != 0) {
        fail(queueRefusedSentence(status));
        return;
    }
    if (const int status = outlet.start(*lookup.target); status != 0) {
        outlet.stop();
        fail(wouldNotStartSentence(status));
        return;
    }
    connected = true;
    std::lock_guard guard(lock);
    sentence.reset();
}

void CameraExtensionSink::consume(const LiveFrame& frame)
{
    connectIfNeeded();
    if (!connected) {
        std::lock_guard guard(lock);
        dropped += 1;
        return;
    }
    const QImage& picture = frame.pixelBuffer;
    const auto time = frame.time.converted(1'000'000'000);
    // A frame that is not of the camera's one format, or has no time, cannot be sent.
    if (picture.isNull() || picture.width() != canvasWidth || picture.height() != canvasHeight
        || picture.depth() != 32 || !time.isValid())
        return;
    const bool taken = outlet.push(picture.constBits(), int(picture.bytesPerLine()), time.value, frame.sequence);
    std::lock_guard guard(lock);
    if (taken) {
        consumedAny = true;
        refusedInARow = 0;
    } else {
        dropped += 1;
        refusedInARow += 1;
    }
}

void CameraExtensionSink::close()
{
    if (connected)
        outlet.stop();
    {
        std::lock_guard guard(lock);
        opened = false;
        consumedAny = false;
        refusedInARow = 0;
    }
    connected = false;
}
