// The system transcriber over 60 seconds of espeak-ng speech in a movie's sound
// track, beside a reference in the same run: reading that sound alone (decoding the
// AAC track and bringing it to 16 kHz mono). "sound_fraction" is the time taken as a
// fraction of the sound's length; below 1 is faster than real time (the recognizer
// runs on one core).

#include "captions/CaptionTranscriber.h"
#include "platform/speech/SpeechSound.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

constexpr double kSeconds = 60;

const QString kParagraph = QStringLiteral(
    "Hello world. This is a test of the speech recognition system. Please open the window and turn on the light. "
    "We record the screen and show the people how the program works. Then we save the movie and share it with "
    "our friends. ");

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Made once per run: a movie whose sound track is a minute of speech.
const QString& speechMovie()
{
    static const QString movie = [] {
        const QString folder = QDir::temp().filePath(QStringLiteral("kivo-bench-captions"));
        QDir().mkpath(folder);
        const QString wav = folder + QStringLiteral("/speech.wav");
        const QString out = folder + QStringLiteral("/Speech.mov");
        QString text;
        for (int i = 0; i < 6; ++i)
            text += kParagraph;
        if (!run(QStringLiteral("espeak-ng"), { "-v", "en-us+klatt2", "-s", "150", "-w", wav, text })
            || !run(QStringLiteral("ffmpeg"),
                { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=10", "-i", wav, "-filter_complex",
                    "[1:a]apad[a]", "-map", "0:v", "-map", "[a]", "-t", QString::number(kSeconds), "-c:v", "libx264",
                    "-preset", "ultrafast", "-c:a", "aac", "-ar", "48000", out }))
            return QString();
        return out;
    }();
    return movie;
}

// Wall time per pass over the sound's length: the work runs on threads of its own.
class Timer
{
public:
    void add(std::chrono::steady_clock::duration d) { total_ += d; }
    void report(benchmark::State& state) const
    {
        state.counters["sound_fraction"]
            = std::chrono::duration<double>(total_).count() / (double(state.iterations()) * kSeconds);
    }

private:
    std::chrono::steady_clock::duration total_ {};
};

void BM_ReadSoundReference(benchmark::State& state)
{
    if (speechMovie().isEmpty())
        return state.SkipWithError("could not make the speech movie");
    Timer timer;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto sound = platform::speech::SpeechSound::read(speechMovie());
        timer.add(std::chrono::steady_clock::now() - start);
        if (!sound)
            return state.SkipWithError("could not read the sound");
        benchmark::DoNotOptimize(sound->data());
    }
    timer.report(state);
}

void BM_SystemTranscriber(benchmark::State& state)
{
    if (speechMovie().isEmpty())
        return state.SkipWithError("could not make the speech movie");
    size_t lines = 0;
    Timer timer;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto track = CaptionTranscriber::transcribe(speechMovie(), kSeconds, QStringLiteral("en_US"));
        timer.add(std::chrono::steady_clock::now() - start);
        if (!track)
            return state.SkipWithError(qPrintable(track.error().description()));
        lines = track->lines.size();
    }
    timer.report(state);
    state.counters["lines"] = double(lines);
}

} // namespace

BENCHMARK(BM_ReadSoundReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SystemTranscriber)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
