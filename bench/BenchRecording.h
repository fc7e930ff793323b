#pragma once

// A 60-second 1920 x 1080 recording at 60 fps with a tone, made once with FFmpeg's
// moving test picture and kept in the temporary folder, for the benchmarks of whole
// renders.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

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

} // namespace bench
