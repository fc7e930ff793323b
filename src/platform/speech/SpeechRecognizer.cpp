#include "platform/speech/SpeechRecognizer.h"

#include "platform/speech/SpeechSound.h"

#include "platform/libraries/Libraries.h"

#include <QFileInfo>

#include <pocketsphinx.h>

#include <algorithm>
#include <cstdlib>

namespace platform::speech
{
namespace
{

QString acousticModel()
{
    return SpeechRecognizer::modelFolder() + QStringLiteral("/en-us");
}
QString languageModel()
{
    return SpeechRecognizer::modelFolder() + QStringLiteral("/en-us.lm.bin");
}
QString dictionary()
{
    return SpeechRecognizer::modelFolder() + QStringLiteral("/cmudict-en-us.dict");
}

bool modelInstalled()
{
    return QFileInfo(acousticModel() + QStringLiteral("/mdef")).isReadable() && QFileInfo(languageModel()).isReadable()
        && QFileInfo(dictionary()).isReadable();
}

// Silence, breath and noise marks carry no words; "word(2)" is the dictionary's
// second pronunciation of "word".
std::optional<QString> spokenWord(const char* raw)
{
    if (!raw)
        return std::nullopt;
    QString word = QString::fromUtf8(raw);
    if (word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(u'+'))
        return std::nullopt;
    if (const qsizetype paren = word.indexOf(u'('); paren > 0 && word.endsWith(u')'))
        word.truncate(paren);
    return word;
}

struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }
};

// Collects the words of the utterance just ended; `offset` is where in the sound the
// utterance began, since the recognizer counts frames from each utterance's start.
void collect(ps_decoder_t* ps, double offset, int framesPerSecond, std::vector<SpeechRecognizer::Segment>& into)
{
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const auto word = spokenWord(ps_seg_word(seg));
        if (!word)
            continue;
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        into.push_back({ *word, offset + double(first) / framesPerSecond,
            double(std::max(0, last - first + 1)) / framesPerSecond });
    }
}

} // namespace

QString SpeechRecognizer::modelFolder()
{
    const QByteArray set = qgetenv("KIVO_SPHINX_MODEL_DIR");
    return set.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : QString::fromLocal8Bit(set);
}

SpeechRecognizer::AuthorizationStatus SpeechRecognizer::authorizationStatus()
{
    return modelInstalled() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
}

SpeechRecognizer::AuthorizationStatus SpeechRecognizer::requestAuthorization()
{
    return authorizationStatus();
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::make(const QString& locale)
{
    QString name = locale;
    name.replace(u'-', u'_');
    if (name.section(u'.', 0, 0).compare(QStringLiteral("en_US"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::unique_ptr<SpeechRecognizer>(new SpeechRecognizer);
}

bool SpeechRecognizer::isAvailable() const
{
    return modelInstalled();
}

std::shared_ptr<SpeechRecognizer::RecognitionTask> SpeechRecognizer::recognitionTask(
    const URLRecognitionRequest& request, ResultHandler handler) const
{
    auto task = std::shared_ptr<RecognitionTask>(new RecognitionTask);
    task->cancellation_ = tasks::DetachedTask::start([request, handler](const tasks::Cancellation& cancelled) {
        auto fail = [&](const QString& message) {
            if (!cancelled.isCancelled())
                handler(std::nullopt, Error { message });
        };
        if (const auto opened = libraries::open(libraries::Library::pocketsphinx); !opened)
            return fail(QStringLiteral("The speech recognizer cannot be used: %1.").arg(opened.error()));
        auto sound = SpeechSound::read(request.url, &cancelled);
        if (!sound)
            return fail(sound.error().message);

        Decoder decoder;
        const QByteArray hmm = acousticModel().toLocal8Bit(), lm = languageModel().toLocal8Bit(),
                         dict = dictionary().toLocal8Bit();
        decoder.config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
            dict.constData(), "-logfn", "/dev/null", nullptr);
        if (decoder.config)
            decoder.ps = ps_init(decoder.config);
        if (!decoder.ps)
            return fail(QStringLiteral("The speech recognizer could not load its model from %1.").arg(modelFolder()));
        const int framesPerSecond = std::max(1, int(cmd_ln_int32_r(decoder.config, "-frate")));

        // Fed in blocks, so that a cancel is seen soon; an utterance ends at each
        // pause the recognizer hears, which keeps its search small on long sound.
        constexpr size_t kBlock = SpeechSound::kSampleRate / 4;
        std::vector<int16_t> pcm(kBlock);
        std::vector<Segment> words;
        size_t utteranceStart = 0;
        bool wasInSpeech = false;
        ps_start_utt(decoder.ps);
        for (size_t at = 0; at < sound->size(); at += kBlock) {
            if (cancelled.isCancelled())
                return;
            const size_t n = std::min(kBlock, sound->size() - at);
            for (size_t i = 0; i < n; ++i)
                pcm[i] = int16_t(std::lround(std::clamp((*sound)[at + i], -1.0f, 1.0f) * 32767.0f));
            if (ps_process_raw(decoder.ps, pcm.data(), n, FALSE, FALSE) < 0)
                return fail(
                    QStringLiteral("The speech recognizer could not process the sound of %1.").arg(request.url));
            const bool inSpeech = ps_get_in_speech(decoder.ps) != 0;
            if (wasInSpeech && !inSpeech) {
                ps_end_utt(decoder.ps);
                collect(decoder.ps, double(utteranceStart) / SpeechSound::kSampleRate, framesPerSecond, words);
                utteranceStart = at + n;
                ps_start_utt(decoder.ps);
            }
            wasInSpeech = inSpeech;
        }
        ps_end_utt(decoder.ps);
        collect(decoder.ps, double(utteranceStart) / SpeechSound::kSampleRate, framesPerSecond, words);
        if (cancelled.isCancelled())
            return;
        handler(Result { true, Transcription { std::move(words) } }, std::nullopt);
    });
    return task;
}

} // namespace platform::speech
