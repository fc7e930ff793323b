#pragma once

// Recordings with a tone, made once with FFmpeg's moving test picture and kept in the
// temporary folder, for the benchmarks of whole renders: a 60-second 1920 x 1080 one at
// 60 fps, and a 4K one at 30 fps.

#include "capture/CursorTrack.h"
#include "edit/EditPlan.h"
#include "stage/values/StageSpec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cmath>

namespace bench
{

inline constexpr int kRecordingWidth = 1920;
inline constexpr int kRecordingHeight = 1080;
inline constexpr int kRecordingSeconds = 60;

inline QString workFolder()
{
    const QString path = QDir::temp().filePath(QStringLiteral("kivo-bench-renders"));
    QDir().mkpath(path);
    return path;
}

inline int ffmpeg(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + args);
    process.waitForFinished(-1);
    return process.exitCode();
}

struct Shape {
    int width = kRecordingWidth;
    int height = kRecordingHeight;
    int fps = 60;
    int seconds = kRecordingSeconds;
    const char* name = "1080p60";
};

inline constexpr Shape kFullHD {};
inline constexpr Shape kUltraHD { 3840, 2160, 30, kRecordingSeconds, "4K30" };

// The recording's length in seconds, as a render reads it (to its last frame).
inline double duration(const Shape& shape = kFullHD)
{
    return shape.seconds - 1.0 / shape.fps;
}

inline QString recording(const Shape& shape = kFullHD)
{
    const QString name = shape.width == kRecordingWidth && shape.fps == 60 && shape.seconds == kRecordingSeconds
        ? QStringLiteral("Recording.mov")
        : QStringLiteral("Recording-%1x%2-%3-%4s.mov")
              .arg(shape.width)
              .arg(shape.height)
              .arg(shape.fps)
              .arg(shape.seconds);
    const QString path = QDir(workFolder()).filePath(name);
    if (!QFile::exists(path)) {
        const QString partial = path + QStringLiteral(".partial.mov");
        ffmpeg({ "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(shape.width).arg(shape.height).arg(shape.fps), "-f",
            "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t", QString::number(shape.seconds), "-c:v",
            "libx264", "-preset", "veryfast", "-b:v", QString::number(4LL * shape.width * shape.height), "-g", "120",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", partial });
        QFile::rename(partial, path);
    }
    return path;
}

// A pointer that circles the recording and clicks every 7 seconds.
inline CursorTrack pointer(const Shape& shape = kFullHD)
{
    CursorTrack track;
    track.displayWidth = shape.width;
    track.displayHeight = shape.height;
    for (qint64 ms = 0; ms < shape.seconds * 1000; ms += 16) {
        const double t = double(ms) / 1000;
        track.samples.push_back({ ms, std::round(shape.width * (0.5 + 0.3 * std::cos(t / 3)) * 10) / 10,
            std::round(shape.height * (0.5 + 0.3 * std::sin(t / 2)) * 10) / 10, 0 });
    }
    for (int s = 3; s < shape.seconds; s += 7)
        track.clicks.push_back({ qint64(s) * 1000, shape.width * 0.6, shape.height * 0.4 });
    return track;
}

// Two zooms of ten seconds.
inline EditPlan twoZooms()
{
    EditPlan p;
    p.zooms = { ZoomBlock { QUuid::createUuid(), 10, 20, 0.6, 0.4, 1.6, ZoomBlock::Origin::mark(), {} },
        ZoomBlock { QUuid::createUuid(), 35, 45, 0.3, 0.6, 2.0, ZoomBlock::Origin::mark(), {} } };
    return p;
}

// The dressed look the whole-render benches stage in: gradient backdrop, card with
// rounded corners and shadow.
inline StageSpec dressedLook()
{
    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::gradient);
    spec.paddingPX = 56;
    spec.cornersPX = 10;
    spec.shadowPercent = 35;
    return spec;
}

} // namespace bench
