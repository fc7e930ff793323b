#pragma once

// Movies with real speech in their sound track, made on the spot with espeak-ng and
// FFmpeg, for the tests of caption passes.

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kivo::test
{

// A sentence PocketSphinx hears well from espeak-ng's Klatt voice.
inline const QString kSentence = QStringLiteral(
    "Hello world. This is a test of the speech recognition system. Please open the window and turn on the light.");
constexpr double kLeadIn = 1.0; // seconds of silence before the speech
constexpr double kTail = 1.5; // and after it

struct SpokenMovie {
    QString path;
    double speechEnd = 0; // seconds
};

inline double durationOf(const QString& file)
{
    QByteArray out;
    kivo::test::runProgram(
        "ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file }, &out);
    return QString::fromLatin1(out).trimmed().toDouble();
}

// The sentence spoken into a movie's sound track, after a second of silence.
inline SpokenMovie spokenMovie(const QString& folder)
{
    const QString wav = folder + "/speech.wav";
    const QString movie = folder + "/Spoken.mov";
    EXPECT_EQ(kivo::test::runProgram("espeak-ng", { "-v", "en-us+klatt2", "-s", "150", "-w", wav, kSentence }), 0);
    EXPECT_EQ(
        kivo::test::runProgram("ffmpeg",
            { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=10", "-i", wav, "-filter_complex",
                QStringLiteral("[1:a]adelay=%1:all=1,apad=pad_dur=%2[a]").arg(int(kLeadIn * 1000)).arg(kTail), "-map",
                "0:v", "-map", "[a]", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ar",
                "48000", movie }),
        0);
    return { movie, kLeadIn + durationOf(wav) };
}

inline QString movieWithout(const QString& folder, bool silentTrack)
{
    const QString movie = folder + (silentTrack ? "/Silent.mov" : "/Mute.mov");
    QStringList args { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=10" };
    if (silentTrack)
        args << "-f"
             << "lavfi"
             << "-i"
             << "anullsrc=r=48000:cl=mono"
             << "-c:a"
             << "aac";
    args << "-t"
         << "3"
         << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast" << movie;
    EXPECT_EQ(kivo::test::runProgram("ffmpeg", args), 0);
    return movie;
}

} // namespace kivo::test
