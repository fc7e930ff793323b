#include "captions/CaptionEngineRouter.h"

#include "platform/log/Log.h"

#include <QMetaObject>
#include <QPointer>

QString rawValue(CaptionEngineKind kind)
{
    return kind == CaptionEngineKind::whisper ? QStringLiteral("whisper") : QStringLiteral("apple");
}

std::optional<CaptionEngineKind> captionEngineKind(const QString& rawValue)
{
    if (rawValue == QStringLiteral("apple"))
        return CaptionEngineKind::apple;
    if (rawValue == QStringLiteral("whisper"))
        return CaptionEngineKind::whisper;
    return std::nullopt;
}

namespace
{

QString trimmed(QString text, bool spacesToo)
{
    const auto trims = [spacesToo](QChar c) { return c == u'.' || (spacesToo && c.isSpace()); };
    while (!text.isEmpty() && trims(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && trims(text.back()))
        text.chop(1);
    return text;
}

} // namespace

CaptionEngineRouter::CaptionEngineRouter(Engine whisper, Engine apple, Choose choose, Log log, QObject* parent)
    : QObject(parent)
    , whisper_(std::move(whisper))
    , apple_(std::move(apple))
    , choose_(std::move(choose))
    , log_(std::move(log))
{
}

void CaptionEngineRouter::defaultLog(const QString& line)
{
    platform::log::write(line);
}

void CaptionEngineRouter::setLastFallback(const std::optional<QString>& reason)
{
    if (lastFallback_ == reason)
        return;
    lastFallback_ = reason;
    emit lastFallbackChanged();
}

void CaptionEngineRouter::runOff(const Engine& engine, const QString& movieURL, double duration,
    std::shared_ptr<platform::tasks::Cancellation> task, std::function<void(CaptionOutcome<CaptionTrack>)> then)
{
    QPointer<CaptionEngineRouter> self(this);
    platform::tasks::DetachedTask::start(
        [self, engine, movieURL, duration, task, then](const platform::tasks::Cancellation&) {
            auto outcome = engine(movieURL, duration, *task);
            // The router lives as long as the app; a pass that outlives it is dropped.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(),
                [self, then, outcome = std::move(outcome)] {
                    if (self)
                        then(outcome);
                },
                Qt::QueuedConnection);
        });
}

void CaptionEngineRouter::transcribe(
    const QString& movieURL, double duration, std::shared_ptr<platform::tasks::Cancellation> task, Done done)
{
    if (!task)
        task = std::make_shared<platform::tasks::Cancellation>();
    if (choose_() == CaptionEngineKind::apple) {
        runOff(apple_, movieURL, duration, task, [done](CaptionOutcome<CaptionTrack> outcome) {
            if (!outcome)
                return done(std::unexpected(outcome.error()));
            done(Pass { std::move(*outcome), CaptionEngineKind::apple, std::nullopt });
        });
        return;
    }
    runOff(whisper_, movieURL, duration, task,
        [this, movieURL, duration, task, done](CaptionOutcome<CaptionTrack> outcome) {
            if (outcome) {
                setLastFallback(std::nullopt);
                return done(Pass { std::move(*outcome), CaptionEngineKind::whisper, std::nullopt });
            }
            fallBack(outcome.error(), movieURL, duration, task, done);
        });
}

void CaptionEngineRouter::fallBack(const CaptionFailure& error, const QString& movieURL, double duration,
    std::shared_ptr<platform::tasks::Cancellation> task, Done done)
{
    const CaptionError* captionError = error.captionError();
    if (task->isCancelled() || error.isTaskCancelled()
        || (captionError && captionError->kind() == CaptionError::Kind::cancelled))
        return done(std::unexpected(error));
    const QString reason = why(error);
    log_(QStringLiteral("Kivo captions: Better captions failed, using the system recognizer (%1)").arg(reason));
    setLastFallback(reason);
    std::optional<QString> notice;
    if (!announced_) {
        announced_ = true;
        notice = QStringLiteral("Better captions ran into a problem (%1), so these captions came from the system "
                                "recognizer.")
                     .arg(reason);
    }
    runOff(apple_, movieURL, duration, task, [done, notice](CaptionOutcome<CaptionTrack> outcome) {
        if (!outcome)
            return done(std::unexpected(outcome.error()));
        done(Pass { std::move(*outcome), CaptionEngineKind::apple, notice });
    });
}

QString CaptionEngineRouter::why(const CaptionFailure& error)
{
    if (const CaptionError* captionError = error.captionError()) {
        if (captionError->kind() == CaptionError::Kind::timedOut)
            return QStringLiteral("it took longer than ") + CaptionError::spell(captionError->seconds());
        return trimmed(captionError->description(), false);
    }
    return trimmed(error.description(), true);
}
