#include "library/KivoGraph.h"

#include "capture/KivoFailure.h"
#include "library/folders/StorageRoot.h"
#include "platform/log/Log.h"

#include <QDir>

namespace
{

QString home()
{
    return StorageRoot::realHome().value_or(QDir::homePath());
}

QString subjectWord(CaptureSubject::Kind kind)
{
    switch (kind) {
    case CaptureSubject::Kind::window:
        return QStringLiteral("Window");
    case CaptureSubject::Kind::area:
        return QStringLiteral("Area");
    case CaptureSubject::Kind::device:
        return QStringLiteral("Device");
    case CaptureSubject::Kind::display:
        break;
    }
    return QStringLiteral("Display");
}

// A moment of this app at this instant; the rest is left empty.
suite::Moment made(const suite::Moment::Kind& kind, const QString& title, const QString& detail)
{
    suite::Moment moment;
    moment.ts = std::chrono::system_clock::now();
    moment.app = QStringLiteral("kivo");
    moment.kind = kind;
    moment.title = title;
    moment.detail = detail;
    return moment;
}

} // namespace

KivoGraph::KivoGraph(const QString& rootURL)
    : rootURL_(rootURL)
{
    auto made = suite::SuiteGraphWriter::make(QStringLiteral("kivo"), false, rootURL, maxStreamBytes);
    if (made)
        writer_ = std::move(*made);
    else
        platform::log::write(
            QStringLiteral("[KivoGraph] disabled, moments will not be recorded: ") + made.error().errorDescription());
}

KivoGraph& KivoGraph::shared()
{
    static KivoGraph graph(suite::SuiteGraph::defaultRootURL());
    return graph;
}

QString KivoGraph::kivoTitle(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Kivo") : trimmed;
}

QString KivoGraph::exportedDetail(const QString& destination, const QString& format)
{
    return format + QStringLiteral(" → ") + StorageRoot::readablePath(destination, home());
}

QString KivoGraph::graphFolderSentence() const
{
    return StorageRoot::readablePath(rootURL_, home());
}

void KivoGraph::recordKivo(const QString& name, double duration, const CaptureSubject& subject)
{
    const QString title = kivoTitle(name);
    const QString detail = KivoFailure::clock(duration) + QStringLiteral(" · ") + subjectWord(subject.kind());
    if (!writer_)
        return;
    suite::Moment moment = made(suite::Moment::Kind::recorded, title, detail);
    moment.source = title;
    append(moment);
}

void KivoGraph::recordExport(
    const QString& fileName, const QString& destination, const QString& format, const std::optional<QString>& kivoName)
{
    const QString detail = exportedDetail(destination, format);
    if (!writer_)
        return;
    suite::Moment moment = made(suite::Moment::Kind::exported, fileName, detail);
    moment.entities = { suite::Moment::Entity::document(fileName) };
    if (kivoName)
        moment.source = kivoTitle(*kivoName);
    append(moment);
}

void KivoGraph::append(const suite::Moment& moment)
{
    if (const auto appended = writer_->append(moment); !appended)
        platform::log::write(QStringLiteral("[KivoGraph] could not append a ") + moment.kind.rawValue
            + QStringLiteral(" moment: ") + suite::describe(appended.error())
            + QStringLiteral(" The kivo is safe; check that ") + graphFolderSentence()
            + QStringLiteral(" is writable."));
}
