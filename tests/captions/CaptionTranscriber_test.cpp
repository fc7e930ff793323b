#include "captions/CaptionTranscriber.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kivo::test::freshFolder;
using kivo::test::runProgram;

namespace
{

// A sentence PocketSphinx hears well from espeak-ng's Klatt voice.
const QString kSentence = QStringLiteral(
    "Hello world. This is a test of the speech recognition system. Please open the window and turn on the light.");
constexpr double kLeadIn = 1.0; // seconds of silence before the speech
constexpr double kTail = 1.5; // and after it

struct SpokenMovie {
    QString path;
    double speechEnd = 0; // seconds
};

double durationOf(const QString& file)
{
    QByteArray out;
    runProgram("ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file }, &out);
    return QString::fromLatin1(out).trimmed().toDouble();
}

// The sentence spoken into a movie's sound track, after a second of silence.
SpokenMovie spokenMovie(const QString& folder)
{
    const QString wav = folder + "/speech.wav";
    const QString movie = folder + "/Spoken.mov";
    EXPECT_EQ(runProgram("espeak-ng", { "-v", "en-us+klatt2", "-s", "150", "-w", wav, kSentence }), 0);
    EXPECT_EQ(
        runProgram("ffmpeg",
            { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=10", "-i", wav, "-filter_complex",
                QStringLiteral("[1:a]adelay=%1:all=1,apad=pad_dur=%2[a]").arg(int(kLeadIn * 1000)).arg(kTail), "-map",
                "0:v", "-map", "[a]", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ar",
                "48000", movie }),
        0);
    return { movie, kLeadIn + durationOf(wav) };
}

QString movieWithout(const QString& folder, bool silentTrack)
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
    EXPECT_EQ(runProgram("ffmpeg", args), 0);
    return movie;
}

QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> out;
    for (const QString& w : text.toLower().split(QRegularExpression("[^a-z']+"), Qt::SkipEmptyParts))
        out.insert(w);
    return out;
}

} // namespace

TEST(SystemTranscriber, CaptionsRealSpeechAtItsTimes)
{
    const SpokenMovie movie = spokenMovie(freshFolder());
    ASSERT_GT(movie.speechEnd, kLeadIn + 3);
    ASSERT_TRUE(CaptionTranscriber::requestAccess());
    const auto track = CaptionTranscriber::transcribe(movie.path, movie.speechEnd + kTail, "en_US");
    ASSERT_TRUE(track) << track.error().description().toStdString();
    ASSERT_FALSE(track->lines.empty());

    QString heard;
    for (const CaptionLine& line : track->lines) {
        heard += line.text + ' ';
        EXPECT_LE(line.start, line.end) << line.text.toStdString();
        EXPECT_LE(line.text.split(' ').size(), 7) << line.text.toStdString();
    }
    const QSet<QString> said = wordsOf(kSentence);
    const QSet<QString> caught = wordsOf(heard) & said;
    EXPECT_GE(caught.size() * 10, said.size() * 7) << "heard: " << heard.toStdString();

    for (size_t i = 1; i < track->lines.size(); ++i)
        EXPECT_GE(track->lines[i].start, track->lines[i - 1].end) << i;
    // The words lie where the speech is: not in the silence before or after it.
    EXPECT_NEAR(track->lines.front().start, kLeadIn, 0.5) << heard.toStdString();
    // espeak-ng ends its sound with a short silence of its own.
    EXPECT_LE(track->lines.back().end, movie.speechEnd + 0.3) << heard.toStdString();
    EXPECT_GE(track->lines.back().end, movie.speechEnd - 1.0) << heard.toStdString();

    // The person stops the pass while the recognizer listens.
    platform::tasks::Cancellation awaiting;
    std::thread stop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        awaiting.cancel();
    });
    const auto stopped = CaptionTranscriber::transcribe(movie.path, movie.speechEnd + kTail, "en_US", &awaiting);
    stop.join();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), CaptionFailure(CaptionError::cancelled()));
}

TEST(SystemTranscriber, MoviesWithoutSpeechAndWhatIsRefused)
{
    const QString folder = freshFolder();
    const QString mute = movieWithout(folder, false);
    const QString silent = movieWithout(folder, true);

    auto mutePass = CaptionTranscriber::transcribe(mute, 3, "en_US");
    ASSERT_FALSE(mutePass);
    EXPECT_EQ(mutePass.error(), CaptionFailure(CaptionError::noAudio()));
    EXPECT_EQ(CaptionTranscriber::hasAudioTrack(mute), CaptionOutcome<bool>(false));
    EXPECT_EQ(CaptionTranscriber::hasAudioTrack(silent), CaptionOutcome<bool>(true));

    // Silence has no words, which is an empty track rather than an error.
    const auto silentPass = CaptionTranscriber::transcribe(silent, 3, "en_US");
    ASSERT_TRUE(silentPass) << silentPass.error().description().toStdString();
    EXPECT_TRUE(silentPass->lines.empty());

    const auto otherLanguage = CaptionTranscriber::transcribe(silent, 3, "de_DE");
    ASSERT_FALSE(otherLanguage);
    EXPECT_EQ(otherLanguage.error(), CaptionFailure(CaptionError::unavailable()));

    const auto missing = CaptionTranscriber::transcribe(folder + "/none.mov", 3, "en_US");
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().passed());
    EXPECT_EQ(missing.error().passed()->domain, "KivoMedia");

    // Without the recognizer's model there is no access; the sound check still comes first.
    qputenv("KIVO_SPHINX_MODEL_DIR", QFile::encodeName(freshFolder("no-model")));
    EXPECT_FALSE(CaptionTranscriber::requestAccess());
    const auto denied = CaptionTranscriber::transcribe(silent, 3, "en_US");
    const auto stillMute = CaptionTranscriber::transcribe(mute, 3, "en_US");
    qunsetenv("KIVO_SPHINX_MODEL_DIR");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), CaptionFailure(CaptionError::denied()));
    ASSERT_FALSE(stillMute);
    EXPECT_EQ(stillMute.error(), CaptionFailure(CaptionError::noAudio()));
}
