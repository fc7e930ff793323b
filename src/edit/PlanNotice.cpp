#include "edit/PlanNotice.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include <QSet>

#include <cerrno>

namespace
{
thread_local PlanNotice::Batch* tOpenBatch = nullptr;
} // namespace

PlanNotice::BatchScope::BatchScope(Batch* batch)
    : previous_(tOpenBatch)
{
    tOpenBatch = batch;
}

PlanNotice::BatchScope::~BatchScope()
{
    tOpenBatch = previous_;
}

const QMap<QString, QString>& PlanNotice::derivedFields()
{
    static const QMap<QString, QString> fields {
        { QStringLiteral("skips"), QStringLiteral("Idle skips") },
        { QStringLiteral("zooms"), QStringLiteral("Auto zooms") },
    };
    return fields;
}

QString PlanNotice::source(const QString& sourceName)
{
    return sourceName.isNull() ? QStringLiteral("a plan sidecar") : sourceName;
}

QString PlanNotice::toleranceNotice(const QString& source, const QStringList& fields)
{
    const QMap<QString, QString>& derived = derivedFields();
    bool anyAuthored = false;
    QStringList labels;
    for (const QString& field : fields) {
        const QString firstWord = field.section(QLatin1Char(' '), 0, 0);
        const auto found = derived.constFind(firstWord);
        if (found == derived.constEnd())
            anyAuthored = true;
        else if (!labels.contains(found.value()))
            labels.append(found.value());
    }
    labels.sort();

    QStringList closing;
    if (anyAuthored)
        closing.append(QStringLiteral("re-apply your edits in the editor to rewrite the file."));
    if (!labels.isEmpty())
        closing.append(labels.join(QStringLiteral(" and "))
            + QStringLiteral(" are detected by Kivo rather than authored, so they are not lost work in themselves; "
                             "any tuning you gave them by hand went with them."));

    return source + QStringLiteral(": ") + fields.join(QStringLiteral(", "))
        + QStringLiteral(" could not be read and were left out. The rest of the edit was kept; ")
        + closing.join(QLatin1Char(' '));
}

QString PlanNotice::droppedCutsNotice(const QString& source, const QStringList& items)
{
    const qsizetype n = items.size();
    if (n <= 1) {
        const QString item = n == 1 ? items.first() : QStringLiteral("a cut");
        return source + QStringLiteral(": ") + item
            + QStringLiteral(" is missing one of its times and was left out. Every other edit was kept.");
    }
    QString text = source + QStringLiteral(": ") + QString::number(n)
        + QStringLiteral(" cuts are missing one of their times and were left out (")
        + items.mid(0, 5).join(QStringLiteral(", "));
    if (n > 5)
        text += QStringLiteral(" and ") + QString::number(n - 5) + QStringLiteral(" more");
    return text + QStringLiteral("). Every other edit was kept.");
}

QString PlanNotice::unreadableNotice(const QString& source, const QString& errorDescription, int errorCode)
{
    // Too large is Kivo's own limit, not the system's refusal: say the size, not a download or a permission.
    if (errorCode == EFBIG)
        return source
            + QStringLiteral(" is on disk but larger than the %1 MB Kivo reads for a kivo's edits, so this kivo "
                             "falls back to its automatic edit. The file is left as it is; edits Kivo writes stay "
                             "far below that size.")
                  .arg(platform::files::kSidecarReadCapBytes / (1024 * 1024));
    QString description = errorDescription.trimmed();
    if (!description.endsWith(QLatin1Char('.')))
        description += QLatin1Char('.');
    return source
        + QStringLiteral(" is on disk but could not be read, so this kivo falls back to its automatic edit. "
                         "Your edits are still in that file, untouched. The system says: ")
        + description
        + QStringLiteral(" A file still waiting to download from a cloud drive, or one whose permissions changed, "
                         "reads exactly like this.");
}

void PlanNotice::write(const QString& notice)
{
    platform::log::write(QStringLiteral("Kivo: ") + notice);
}

void PlanNotice::dropped(const QString& item, const std::function<QString()>& alone)
{
    if (tOpenBatch) {
        tOpenBatch->items.append(item);
        return;
    }
    write(alone());
}
