#include "captions/WhisperCaptionEngine.h"

#include "captions/CaptionAudio.h"
#include "captions/CaptionTranscriber.h"
#include "captions/WhisperWordMapper.h"

#include <cmath>

using platform::speech::WhisperEngine;
using platform::tasks::Cancellation;

double WhisperCaptionEngine::deadline(double duration)
{
    return std::isfinite(duration) ? std::max(60.0, 2 * duration) + 300 : 360.0;
}

WhisperEngine::DecodingOptions WhisperCaptionEngine::decodingOptions()
{
    WhisperEngine::DecodingOptions options;
    options.task = WhisperEngine::Task::transcribe;
    options.language = std::nullopt;
    options.verbose = false;
    options.temperature = 0;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 5;
    options.sampleLength = 224;
    options.topK = 5;
    options.skipSpecialTokens = true;
    options.withoutTimestamps = false;
    options.wordTimestamps = true;
    options.suppressBlank = false;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.6f;
    return options;
}

CaptionOutcome<std::unique_ptr<WhisperEngine>> WhisperCaptionEngine::load(const QString& folder)
{
    WhisperEngine::Config config;
    config.modelFolder = folder;
    config.tokenizerFolder = folder;
    config.verbose = false;
    config.load = true;
    config.download = false;
    auto engine = WhisperEngine::load(config);
    if (!engine)
        return std::unexpected(CaptionFailure::Passed { QStringLiteral("KivoWhisper"), 1, engine.error().message });
    return std::move(*engine);
}

CaptionOutcome<CaptionTrack> WhisperCaptionEngine::transcribe(
    const QString& movieURL, double duration, const QString& folder, const Cancellation* awaiting)
{
    return withDeadline<CaptionTrack>(
        deadline(duration), defaultSleep,
        [movieURL, duration, folder](const Cancellation& task) { return pass(movieURL, duration, folder, task); },
        awaiting);
}

CaptionOutcome<CaptionTrack> WhisperCaptionEngine::pass(
    const QString& movieURL, double duration, const QString& folder, const Cancellation& task)
{
    auto samples = CaptionAudio::monoSamples(movieURL, &task);
    if (!samples)
        return std::unexpected(samples.error());
    // No sound, no model: it is never loaded for nothing.
    if (samples->empty())
        return CaptionTrack {};
    auto engine = load(folder);
    if (!engine)
        return std::unexpected(engine.error());
    auto results = (*engine)->transcribe(*samples, decodingOptions(), &task);
    if (!results) {
        if (task.isCancelled())
            return std::unexpected(CaptionFailure::TaskCancelled {});
        return std::unexpected(CaptionFailure::Passed { QStringLiteral("KivoWhisper"), 2, results.error().message });
    }
    (*engine)->unloadModels();
    std::vector<WhisperWordMapper::Segment> segments;
    for (const auto& result : *results) {
        for (const auto& segment : result.segments) {
            WhisperWordMapper::Segment mapped { segment.text, double(segment.start), double(segment.end),
                std::nullopt };
            if (segment.words) {
                mapped.words.emplace();
                for (const auto& word : *segment.words)
                    mapped.words->push_back({ word.text, double(word.start), double(word.end) });
            }
            segments.push_back(std::move(mapped));
        }
    }
    const auto words = WhisperWordMapper::segments(segments, duration);
    return CaptionTrack { CaptionTranscriber::lines(words, 7, 0.9) };
}
