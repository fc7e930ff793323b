#pragma once

#include "platform/tasks/Cancellation.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

struct whisper_context;

namespace platform::speech
{

// The on-device engine for Whisper models: whisper.cpp over a ggml model file kept
// in a model folder. One engine belongs to one pass; it is used from one thread.
class WhisperEngine
{
public:
    // The model file inside a model folder.
    static constexpr const char* kModelFileName = "ggml-model.bin";

    struct Config {
        QString modelFolder;
        QString tokenizerFolder; // the ggml file carries its own vocabulary
        bool verbose = false;
        bool load = true;
        bool download = false; // never: loading reads the folder only
    };

    struct Word {
        QString text;
        float start = 0;
        float end = 0;
    };
    struct Segment {
        QString text;
        float start = 0;
        float end = 0;
        std::optional<std::vector<Word>> words; // none without word timing
    };
    struct TranscriptionResult {
        std::vector<Segment> segments;
    };

    enum class Task { transcribe, translate };
    struct DecodingOptions {
        Task task = Task::transcribe;
        std::optional<QString> language; // none: detected
        bool verbose = false;
        float temperature = 0;
        float temperatureIncrementOnFallback = 0.2f;
        int temperatureFallbackCount = 5;
        int sampleLength = 224;
        int topK = 5;
        bool skipSpecialTokens = true;
        bool withoutTimestamps = false;
        bool wordTimestamps = true;
        bool suppressBlank = false;
        float compressionRatioThreshold = 2.4f;
        float logProbThreshold = -1.0f;
        float firstTokenLogProbThreshold = -1.5f;
        float noSpeechThreshold = 0.6f;
    };

    struct Error {
        QString message;
        friend bool operator==(const Error&, const Error&) = default;
    };

    // Checks the model file's layout (every count and size it declares must fit the
    // file) before whisper.cpp, which trusts them, reads it.
    static std::expected<std::unique_ptr<WhisperEngine>, Error> load(const Config& config);
    static std::optional<Error> checkModelFile(const QString& path);

    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // 16 kHz mono samples to results in time order. With `cancellation` cancelled the
    // engine stops at its next step and this fails.
    std::expected<std::vector<TranscriptionResult>, Error> transcribe(const std::vector<float>& samples,
        const DecodingOptions& options, const tasks::Cancellation* cancellation = nullptr);

    void unloadModels();
    bool isLoaded() const { return context_ != nullptr; }

private:
    explicit WhisperEngine(whisper_context* context)
        : context_(context)
    {
    }
    whisper_context* context_ = nullptr;
};

} // namespace platform::speech
