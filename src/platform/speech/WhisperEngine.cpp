#include "platform/speech/WhisperEngine.h"

#include "platform/libraries/Libraries.h"

#include <QFile>

#include <ggml.h>
#include <whisper.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform::speech
{
namespace
{

void errorsOnly(ggml_log_level level, const char* text, void*)
{
    if (level == GGML_LOG_LEVEL_ERROR)
        std::fputs(text, stderr);
}

// whisper.cpp is opened on first use; the error says why it cannot be.
std::optional<WhisperEngine::Error> openEngine()
{
    if (const auto opened = libraries::open(libraries::Library::whisper); !opened)
        return WhisperEngine::Error { QStringLiteral("The Whisper engine cannot be used: %1.").arg(opened.error()) };
    return std::nullopt;
}

void quietLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(errorsOnly, nullptr); });
}

// Reads the model file's header fields in order, each checked against what is left.
class ModelFileReader
{
public:
    explicit ModelFileReader(QFile& file)
        : file_(file)
    {
    }

    bool readInt(int32_t& value) { return file_.read(reinterpret_cast<char*>(&value), 4) == 4; }
    bool skip(int64_t bytes)
    {
        if (bytes < 0 || bytes > file_.size() - file_.pos())
            return false;
        return file_.seek(file_.pos() + bytes);
    }
    bool atEnd() const { return file_.pos() >= file_.size(); }

private:
    QFile& file_;
};

} // namespace

std::optional<WhisperEngine::Error> WhisperEngine::checkModelFile(const QString& path)
{
    if (auto missing = openEngine())
        return missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error { QStringLiteral("The Whisper model file %1 could not be opened.").arg(path) };
    const Error damaged { QStringLiteral("The Whisper model file %1 is damaged.").arg(path) };
    ModelFileReader in(file);

    int32_t magic = 0;
    if (!in.readInt(magic) || uint32_t(magic) != GGML_FILE_MAGIC)
        return damaged;
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
    // n_text_state, n_text_head, n_text_layer, n_mels, ftype
    int32_t h[11] = {};
    for (int32_t& value : h) {
        if (!in.readInt(value))
            return damaged;
    }
    const auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    if (!within(h[0], 1, 1 << 20) || !within(h[1], 1, 1 << 16) || !within(h[2], 1, 1 << 16) || !within(h[3], 1, 1024)
        || !within(h[4], 1, 1024) || !within(h[5], 1, 1 << 16) || h[6] != h[2] || !within(h[7], 1, 1024)
        || !within(h[8], 1, 1024) || !within(h[9], 1, 1024) || !within(h[10], 0, 1 << 20) || h[2] % h[3] != 0
        || h[6] % h[7] != 0)
        return damaged;
    // whisper.cpp numbers its special tokens after the text tokens, at fixed ids:
    // end of text at 50256, then start, the languages and tasks, and 1,501 time stamps
    // from 50363 in the English layout (shifted up by the extra languages of the
    // larger vocabularies). A smaller vocabulary leaves them outside the model, and
    // transcribing aborts the whole process inside whisper.cpp.
    constexpr int32_t kSmallestVocabulary = 50363 + 1501;
    if (h[0] < kSmallestVocabulary)
        return Error { QStringLiteral("The Whisper model file %1 cannot be used: its vocabulary of %2 tokens is too "
                                      "small to hold Whisper's special tokens (%3 at least).")
                           .arg(path)
                           .arg(h[0])
                           .arg(kSmallestVocabulary) };
    // With every weight in 32-bit floats this whisper.cpp aborts in its first
    // convolution; published models keep them in 16 bits or quantized.
    if (h[10] % 1000 == 0)
        return damaged;

    int32_t mels = 0, ffts = 0;
    if (!in.readInt(mels) || !in.readInt(ffts) || !within(mels, 1, 1024) || !within(ffts, 1, 1 << 16)
        || !in.skip(int64_t(mels) * ffts * 4))
        return damaged;

    int32_t words = 0;
    if (!in.readInt(words) || !within(words, 0, h[0]))
        return damaged;
    for (int32_t i = 0; i < words; ++i) {
        int32_t length = 0;
        if (!in.readInt(length) || !within(length, 0, 1024) || !in.skip(length))
            return damaged;
    }

    int tensors = 0;
    while (!in.atEnd()) {
        int32_t dims = 0, nameLength = 0, type = 0;
        if (!in.readInt(dims) || !in.readInt(nameLength) || !in.readInt(type) || !within(dims, 1, 4)
            || !within(nameLength, 1, 256) || !within(type, 0, GGML_TYPE_COUNT - 1))
            return damaged;
        const int64_t typeSize = int64_t(ggml_type_size(ggml_type(type)));
        const int64_t block = ggml_blck_size(ggml_type(type));
        if (typeSize <= 0 || block <= 0)
            return damaged;
        int64_t elements = 1;
        for (int d = 0; d < dims; ++d) {
            int32_t extent = 0;
            if (!in.readInt(extent) || !within(extent, 1, 1 << 24))
                return damaged;
            elements *= extent;
            // whisper.cpp counts elements in 32 bits.
            if (elements > INT32_MAX)
                return damaged;
        }
        if (elements % block != 0 || !in.skip(nameLength) || !in.skip(elements / block * typeSize))
            return damaged;
        ++tensors;
    }
    // A file without weights would load as an untrained model.
    if (tensors == 0)
        return damaged;
    return std::nullopt;
}

std::expected<std::unique_ptr<WhisperEngine>, WhisperEngine::Error> WhisperEngine::load(const Config& config)
{
    if (auto missing = openEngine())
        return std::unexpected(*missing);
    quietLogs();
    const QString path = config.modelFolder + u'/' + QString::fromLatin1(kModelFileName);
    if (auto bad = checkModelFile(path))
        return std::unexpected(*bad);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(QFile::encodeName(path).constData(), params);
    if (!context)
        return std::unexpected(Error { QStringLiteral("The Whisper model file %1 could not be loaded.").arg(path) });
    return std::unique_ptr<WhisperEngine>(new WhisperEngine(context));
}

WhisperEngine::~WhisperEngine()
{
    unloadModels();
}

void WhisperEngine::unloadModels()
{
    if (context_)
        whisper_free(context_);
    context_ = nullptr;
}

std::expected<std::vector<WhisperEngine::TranscriptionResult>, WhisperEngine::Error> WhisperEngine::transcribe(
    const std::vector<float>& samples, const DecodingOptions& options, const tasks::Cancellation* cancellation)
{
    if (!context_)
        return std::unexpected(Error { QStringLiteral("The Whisper model is not loaded.") });
    if (samples.size() > size_t(INT32_MAX))
        return std::unexpected(Error { QStringLiteral("The sound is too long for the Whisper model.") });

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    params.translate = options.task == Task::translate;
    const QByteArray language = options.language ? options.language->toUtf8() : QByteArray("auto");
    params.language = language.constData();
    params.detect_language = false;
    params.print_special = !options.skipSpecialTokens;
    params.print_progress = options.verbose;
    params.print_realtime = false;
    params.print_timestamps = options.verbose;
    params.no_timestamps = options.withoutTimestamps;
    params.token_timestamps = options.wordTimestamps;
    params.suppress_blank = options.suppressBlank;
    params.temperature = options.temperature;
    // whisper.cpp raises the temperature by the step until it passes 1.
    params.temperature_inc = options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0f;
    params.greedy.best_of = options.topK;
    params.entropy_thold = options.compressionRatioThreshold;
    params.logprob_thold = options.logProbThreshold;
    params.no_speech_thold = options.noSpeechThreshold;
    auto stop = [](void* data) { return data && static_cast<const tasks::Cancellation*>(data)->isCancelled(); };
    params.abort_callback = stop;
    params.abort_callback_user_data = const_cast<tasks::Cancellation*>(cancellation);
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* data) {
        return !(data && static_cast<const tasks::Cancellation*>(data)->isCancelled());
    };
    params.encoder_begin_callback_user_data = const_cast<tasks::Cancellation*>(cancellation);

    const int rc = whisper_full(context_, params, samples.data(), int(samples.size()));
    if (cancellation && cancellation->isCancelled())
        return std::unexpected(Error { QStringLiteral("The Whisper transcription was stopped.") });
    if (rc != 0)
        return std::unexpected(Error { QStringLiteral("The Whisper transcription failed (%1).").arg(rc) });

    TranscriptionResult result;
    const whisper_token eot = whisper_token_eot(context_);
    const int segments = whisper_full_n_segments(context_);
    for (int s = 0; s < segments; ++s) {
        Segment segment;
        segment.text = QString::fromUtf8(whisper_full_get_segment_text(context_, s));
        segment.start = float(whisper_full_get_segment_t0(context_, s)) / 100.0f;
        segment.end = float(whisper_full_get_segment_t1(context_, s)) / 100.0f;
        if (options.wordTimestamps) {
            std::vector<Word> words;
            // A character can span tokens: bytes are held until they make whole UTF-8.
            QByteArray pending;
            float pendingStart = 0;
            for (int t = 0; t < whisper_full_n_tokens(context_, s); ++t) {
                const whisper_token_data data = whisper_full_get_token_data(context_, s, t);
                if (data.id >= eot)
                    continue;
                if (pending.isEmpty())
                    pendingStart = float(data.t0) / 100.0f;
                pending += whisper_full_get_token_text(context_, s, t);
                if (!QString::fromUtf8(pending).contains(QChar::ReplacementCharacter) || pending.size() > 16) {
                    words.push_back({ QString::fromUtf8(pending), pendingStart, float(data.t1) / 100.0f });
                    pending.clear();
                }
            }
            if (!pending.isEmpty())
                words.push_back({ QString::fromUtf8(pending), pendingStart, segment.end });
            segment.words = std::move(words);
        }
        result.segments.push_back(std::move(segment));
    }
    return std::vector<TranscriptionResult> { std::move(result) };
}

} // namespace platform::speech
