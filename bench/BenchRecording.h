#pragma once

// A 60-second 1920 x 1080 recording at 60 fps with a tone, made once with FFmpeg's
// moving test picture and kept in the temporary folder, for the benchmarks of whole
// renders.

#include "capture/CursorTrack.h"
#include "edit/EditPlan.h"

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

inline QString recording()
{
    const QString path = QDir(workFolder()).filePath(QStringLiteral("Recording.mov"));
    if (!QFile::exists(path)) {
        ffmpeg({ "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=%1x%2:rate=60").arg(kRecordingWidth).arg(kRecordingHeight), "-f", "lavfi",
            "-i", "sine=frequency=220:sample_rate=48000", "-t", QString::number(kRecordingSeconds), "-c:v", "libx264",
            "-preset", "veryfast", "-b:v", "8M", "-g", "120", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
            path });
    }
    return path;
}

// A pointer that circles the recording and clicks every 7 seconds.
inline CursorTrack pointer()
{
    CursorTrack track;
    track.displayWidth = kRecordingWidth;
    track.displayHeight = kRecordingHeight;
    for (qint64 ms = 0; ms < kRecordingSeconds * 1000; ms += 16) {
        const double t = double(ms) / 1000;
        track.samples.push_back({ ms, std::round(kRecordingWidth * (0.5 + 0.3 * std::cos(t / 3)) * 10) / 10,
            std::round(kRecordingHeight * (0.5 + 0.3 * std::sin(t / 2)) * 10) / 10, 0 });
    }
    for (int s = 3; s < kRecordingSeconds; s += 7)
        track.clicks.push_back({ qint64(s) * 1000, kRecordingWidth * 0.6, kRecordingHeight * 0.4 });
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

} // namespace bench
