#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// The sentences written to the log when part of a plan file cannot be read,
// and the per-thread batch that folds many dropped cuts into one sentence.
class PlanNotice
{
public:
    PlanNotice() = delete;

    // The name under which the plan's readers carry the source of a plan (the
    // file's last path component). The C++ readers take it as a parameter.
    static constexpr const char* sourceKey = "kivo.plan.sourceName";

    // The plan fields the automatic edit derives rather than the person authors,
    // with the label a notice gives them.
    static const QMap<QString, QString>& derivedFields();

    // The labels of the cuts dropped while a batch is open on a thread.
    struct Batch {
        QStringList items;
    };

    // `sourceName` when it is given (not null), else "a plan sidecar".
    static QString source(const QString& sourceName);

    static QString toleranceNotice(const QString& source, const QStringList& fields);
    static QString droppedCutsNotice(const QString& source, const QStringList& items);
    // `errorDescription` is the platform's sentence for the failure, `errorCode` its errno.
    static QString unreadableNotice(const QString& source, const QString& errorDescription, int errorCode = 0);

    // Writes "Kivo: " followed by the notice as one log line.
    static void write(const QString& notice);

    // Records one dropped item in the thread's open batch; with no batch open,
    // `alone` makes the sentence that is written at once.
    static void dropped(const QString& item, const std::function<QString()>& alone);

    // Runs `body` with a fresh batch open on this thread and returns its result
    // with the labels dropped meanwhile. A batch that was open before is put
    // back afterwards and sees none of these drops.
    template <class Body> static auto batchingDrops(Body&& body) -> std::pair<decltype(body()), QStringList>
    {
        Batch batch;
        BatchScope scope(&batch);
        auto result = std::forward<Body>(body)();
        return { std::move(result), batch.items };
    }

private:
    // Opens a batch on the current thread for its lifetime, restoring the
    // previous one on the way out, however the scope is left.
    class BatchScope
    {
    public:
        explicit BatchScope(Batch* batch);
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;

    private:
        Batch* previous_;
    };
};
