#include "captions/CaptionTranscriber.h"

#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechSound.h"

#include <QTextBoundaryFinder>

#include <cmath>

using platform::speech::SpeechRecognizer;
using platform::tasks::Cancellation;
using platform::tasks::DetachedTask;

void CaptionTranscriber::Pass::attach(std::shared_ptr<Run> run)
{
    OneShotOutcome::attach(run_, run ? Cancel([run] { run->cancel(); }) : Cancel());
}

void CaptionTranscriber::Pass::attach(std::shared_ptr<Cancellation> watchdog)
{
    OneShotOutcome::attach(watchdog_, watchdog ? Cancel([watchdog] { watchdog->cancel(); }) : Cancel());
}

std::vector<OneShotOutcome<CaptionTranscriber::Words>::Cancel> CaptionTranscriber::Pass::takeAll()
{
    std::vector<Cancel> taken { std::move(run_), std::move(watchdog_) };
    run_ = nullptr;
    watchdog_ = nullptr;
    return taken;
}

bool CaptionTranscriber::defaultSleep(double seconds, const Cancellation& task)
{
    return task.sleep(seconds);
}

bool CaptionTranscriber::requestAccess()
{
    if (SpeechRecognizer::authorizationStatus() == SpeechRecognizer::AuthorizationStatus::authorized)
        return true;
    return SpeechRecognizer::requestAuthorization() == SpeechRecognizer::AuthorizationStatus::authorized;
}

CaptionOutcome<bool> CaptionTranscriber::hasAudioTrack(const QString& url)
{
    const auto count = platform::speech::SpeechSound::audioTrackCount(url);
    if (!count)
        return std::unexpected(
            CaptionFailure::Passed { QStringLiteral("KivoMedia"), int(count.error().reason), count.error().message });
    return *count > 0;
}

double CaptionTranscriber::timeLimit(double kivoDuration)
{
    return std::isfinite(kivoDuration) ? std::max(60.0, 2 * kivoDuration) : 60.0;
}

namespace
{

// The recognizer's task as the pass's handle of its work.
class RecognitionRun : public CaptionTranscriber::Run
{
public:
    explicit RecognitionRun(std::shared_ptr<SpeechRecognizer::RecognitionTask> task)
        : task_(std::move(task))
    {
    }
    void cancel() override { task_->cancel(); }

private:
    std::shared_ptr<SpeechRecognizer::RecognitionTask> task_;
};

} // namespace

CaptionOutcome<CaptionTrack> CaptionTranscriber::transcribe(
    const QString& audioURL, double kivoDuration, const QString& locale, const Cancellation* awaiting)
{
    const auto sound = hasAudioTrack(audioURL);
    if (!sound)
        return std::unexpected(sound.error());
    if (!*sound)
        return std::unexpected(CaptionError::noAudio());
    if (SpeechRecognizer::authorizationStatus() != SpeechRecognizer::AuthorizationStatus::authorized)
        return std::unexpected(CaptionError::denied());
    const std::shared_ptr<SpeechRecognizer> recognizer = SpeechRecognizer::make(locale);
    if (!recognizer || !recognizer->isAvailable() || !recognizer->supportsOnDeviceRecognition())
        return std::unexpected(CaptionError::unavailable());
    SpeechRecognizer::URLRecognitionRequest request;
    request.url = audioURL;
    request.shouldReportPartialResults = false;
    request.requiresOnDeviceRecognition = true;

    const auto words = run(
        timeLimit(kivoDuration), defaultSleep,
        [&](Completion complete) -> std::shared_ptr<Run> {
            auto task = recognizer->recognitionTask(request,
                [complete](const std::optional<SpeechRecognizer::Result>& result,
                    const std::optional<SpeechRecognizer::Error>& error) {
                    if (error) {
                        complete(std::unexpected(
                            CaptionFailure::Passed { QStringLiteral("KivoSpeech"), 1, error->message }));
                        return;
                    }
                    if (!result || !result->isFinal)
                        return;
                    Words words;
                    for (const auto& segment : result->bestTranscription.segments)
                        words.push_back({ segment.substring, segment.timestamp, segment.duration });
                    complete(std::move(words));
                });
            return std::make_shared<RecognitionRun>(std::move(task));
        },
        awaiting);
    if (!words)
        return std::unexpected(words.error());
    return CaptionTrack { lines(*words, 7, 0.9) };
}

CaptionOutcome<CaptionTranscriber::Words> CaptionTranscriber::run(
    double timeout, const Sleep& sleep, const Start& start, const Cancellation* awaiting)
{
    auto pass = std::make_shared<Pass>();
    int handler = 0;
    if (awaiting)
        handler = awaiting->onCancel([pass] { pass->finish(std::unexpected(CaptionError::cancelled())); });
    auto continuation = std::make_shared<std::promise<CaptionOutcome<Words>>>();
    auto resumed = continuation->get_future();
    pass->arm(continuation);
    if (!pass->isDone()) {
        pass->attach(start([pass](CaptionOutcome<Words> outcome) { pass->finish(std::move(outcome)); }));
        pass->attach(DetachedTask::start([pass, sleep, timeout](const Cancellation& watchdog) {
            if (sleep(timeout, watchdog) && !watchdog.isCancelled())
                pass->finish(std::unexpected(CaptionError::timedOut(timeout)));
        }));
    }
    auto outcome = resumed.get();
    if (awaiting)
        awaiting->remove(handler);
    return outcome;
}

namespace
{

// Spaces and tabs, not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

} // namespace

std::vector<CaptionLine> CaptionTranscriber::lines(const Words& from, int maxWords, double gap)
{
    std::vector<CaptionLine> out;
    std::vector<QString> current;
    double lineStart = 0, lastEnd = 0;
    auto close = [&] {
        out.push_back({ join(current), lineStart, lastEnd });
        current.clear();
    };
    for (const Word& word : from) {
        const QString text = trimBlanks(word.text);
        if (text.isEmpty())
            continue;
        // A NaN pause compares false, so it never closes a line.
        if (!current.empty() && (qsizetype(current.size()) >= maxWords || word.start - lastEnd > gap))
            close();
        if (current.empty())
            lineStart = word.start;
        current.push_back(text);
        lastEnd = word.start + word.duration;
    }
    if (!current.empty())
        close();
    return out;
}

QString CaptionTranscriber::join(const std::vector<QString>& words)
{
    QString out;
    for (const QString& word : words) {
        if (!out.isEmpty() && !isUnspacedScript(lastCharacter(out))
            && (word.isEmpty() || !isUnspacedScript(firstCharacter(word))))
            out += u' ';
        out += word;
    }
    return out;
}

bool CaptionTranscriber::isUnspacedScript(const std::optional<QString>& character)
{
    if (!character || character->isEmpty())
        return false;
    const QString& c = *character;
    const char32_t scalar = c.size() > 1 && c[0].isHighSurrogate() && c[1].isLowSurrogate()
        ? QChar::surrogateToUcs4(c[0], c[1])
        : char32_t(c[0].unicode());
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        { 0x0E00, 0x0EFF }, // Thai and Lao
        { 0x1000, 0x109F }, // Myanmar
        { 0x1780, 0x17FF }, // Khmer
        { 0x3000, 0x303F }, // CJK symbols and punctuation
        { 0x3040, 0x30FF }, // Hiragana and Katakana
        { 0x3400, 0x4DBF }, // CJK unified ideographs, extension A
        { 0x4E00, 0x9FFF }, // CJK unified ideographs
        { 0xF900, 0xFAFF }, // CJK compatibility ideographs
        { 0xFF00, 0xFFEF }, // halfwidth and fullwidth forms
        { 0x20000, 0x2FFFF }, // the supplementary ideographic plane
    };
    for (const auto& [low, high] : ranges) {
        if (scalar >= low && scalar <= high)
            return true;
    }
    return false;
}

std::optional<QString> CaptionTranscriber::firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

std::optional<QString> CaptionTranscriber::lastCharacter(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return text.mid(start >= 0 ? start : 0);
}
