#pragma once

#include "platform/tasks/Cancellation.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::speech
{

// The machine's own speech recognizer: PocketSphinx with Debian's US English model.
// It works on the computer alone, so there is no access to ask a person for: access
// is granted when the recognizer and its model are installed.
class SpeechRecognizer
{
public:
    enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };

    // One recognized word and where it lies in the sound, in seconds.
    struct Segment {
        QString substring;
        double timestamp = 0;
        double duration = 0;
    };
    struct Transcription {
        std::vector<Segment> segments;
    };
    struct Result {
        bool isFinal = false;
        Transcription bestTranscription;
    };
    struct Error {
        QString message;
    };
    // Called on the recognizer's own thread: with a result (partial results are
    // never made, so the one result is final) or with an error.
    using ResultHandler = std::function<void(const std::optional<Result>&, const std::optional<Error>&)>;

    // Work in flight; cancel() stops it before its next block of sound, and then
    // the handler is not called any more.
    class RecognitionTask
    {
    public:
        void cancel() { cancellation_->cancel(); }

    private:
        friend class SpeechRecognizer;
        std::shared_ptr<tasks::Cancellation> cancellation_;
    };

    // A request over the sound of a movie file.
    struct URLRecognitionRequest {
        QString url;
        bool shouldReportPartialResults = false;
        bool requiresOnDeviceRecognition = true;
    };

    static AuthorizationStatus authorizationStatus();
    // Asks nobody: answers the current status.
    static AuthorizationStatus requestAuthorization();

    // None for a locale without a model here (only US English has one).
    static std::unique_ptr<SpeechRecognizer> make(const QString& locale);

    bool isAvailable() const;
    bool supportsOnDeviceRecognition() const { return true; }

    // Reads the movie's sound as 16 kHz mono and recognizes it on a thread of its own.
    std::shared_ptr<RecognitionTask> recognitionTask(const URLRecognitionRequest& request, ResultHandler handler) const;

    // Where the model is looked for; a setting so tests can take it away.
    static QString modelFolder();

private:
    SpeechRecognizer() = default;
};

} // namespace platform::speech
