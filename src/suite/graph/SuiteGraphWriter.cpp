#include "suite/graph/SuiteGraphWriter.h"

#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace suite
{

QString SuiteGraph::defaultRootURL()
{
    return platform::paths::suiteFolder() + QStringLiteral("/graph");
}

QString SuiteGraph::root(const QString& home)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = QDir::isAbsolutePath(data) ? data : home + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/OstrelSuite/graph"));
}

bool SuiteGraph::isValidAppSlug(const QString& slug)
{
    if (slug.isEmpty())
        return false;
    for (const QChar c : slug) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QString SuiteGraph::streamPath(const QString& root, const QString& app)
{
    return root + u'/' + app + QStringLiteral(".moments.jsonl");
}

QString SuiteGraph::rotatedStreamPath(const QString& root, const QString& app)
{
    return root + u'/' + app + QStringLiteral(".moments.1.jsonl");
}

QString SuiteGraphError::errorDescription() const
{
    switch (kind) {
    case Kind::invalidAppSlug:
        return QStringLiteral("\"%1\" is not a valid app slug: use lowercase letters and digits only (for example "
                              "\"kivo\").")
            .arg(first);
    case Kind::sensitiveNotEnabled:
        return QStringLiteral("The %1 writer was not opted in to sensitive moments. Create it with allowsSensitive: "
                              "true to record them.")
            .arg(first);
    case Kind::appMismatch:
        return QStringLiteral("A moment stamped \"%1\" cannot be appended to the \"%2\" stream: each app writes only "
                              "its own history.")
            .arg(first, second);
    case Kind::cannotOpenStream:
        return QStringLiteral("Could not open the graph stream at %1 for appending (POSIX error %2).")
            .arg(first)
            .arg(posixError);
    case Kind::shortWrite:
        return QStringLiteral(
            "A moment was only partially written to %1; the stream may need repair (the reader skips broken lines).")
            .arg(first);
    }
    return {};
}

QString describe(const AppendError& error)
{
    if (const auto* graph = std::get_if<SuiteGraphError>(&error))
        return graph->errorDescription();
    return Moment::describe(std::get<Moment::LineError>(error));
}

SuiteGraphWriter::SuiteGraphWriter(
    const QString& app, bool allowsSensitive, const QString& rootURL, qint64 maxStreamBytes)
    : app_(app)
    , allowsSensitive_(allowsSensitive)
    , rootURL_(rootURL)
    , maxStreamBytes_(std::max<qint64>(1, maxStreamBytes))
{
}

std::expected<std::unique_ptr<SuiteGraphWriter>, SuiteGraphError> SuiteGraphWriter::make(
    const QString& app, bool allowsSensitive, const QString& rootURL, qint64 maxStreamBytes)
{
    if (!SuiteGraph::isValidAppSlug(app))
        return std::unexpected(SuiteGraphError::invalidAppSlug(app));
    return std::unique_ptr<SuiteGraphWriter>(new SuiteGraphWriter(app, allowsSensitive, rootURL, maxStreamBytes));
}

std::expected<Moment, AppendError> SuiteGraphWriter::record(const Moment::Kind& kind, const QString& title,
    const std::optional<QString>& detail, const QList<Moment::Entity>& entities, bool sensitive, Instant ts)
{
    Moment moment;
    moment.ts = ts;
    moment.app = app_;
    moment.kind = kind;
    moment.title = title;
    moment.detail = detail;
    moment.entities = entities;
    moment.sensitive = sensitive;
    if (auto done = append(moment, false); !done)
        return std::unexpected(done.error());
    return moment;
}

std::expected<void, AppendError> SuiteGraphWriter::append(const Moment& moment)
{
    return append(moment, false);
}

std::expected<Moment, AppendError> SuiteGraphWriter::retract(
    Instant at, const std::optional<QString>& source, Instant now)
{
    return bookkeeping(Moment::Kind::retracted, at, source, now);
}

std::expected<Moment, AppendError> SuiteGraphWriter::restore(
    Instant at, const std::optional<QString>& source, Instant now)
{
    return bookkeeping(Moment::Kind::restored, at, source, now);
}

std::expected<Moment, AppendError> SuiteGraphWriter::bookkeeping(
    const Moment::Kind& kind, Instant at, const std::optional<QString>& source, Instant now)
{
    Moment moment;
    moment.ts = now;
    moment.app = app_;
    moment.kind = kind;
    moment.sensitive = true;
    moment.retracts = Moment::Retraction { app_, at, source };
    if (auto done = append(moment, true); !done)
        return std::unexpected(done.error());
    return moment;
}

std::expected<void, AppendError> SuiteGraphWriter::append(const Moment& moment, bool allowSensitiveBookkeeping)
{
    if (moment.app != app_)
        return std::unexpected(SuiteGraphError::appMismatch(moment.app, app_));
    if (moment.sensitive && !allowSensitiveBookkeeping && !allowsSensitive_)
        return std::unexpected(SuiteGraphError::sensitiveNotEnabled(app_));
    const auto line = moment.jsonLine();
    if (!line)
        return std::unexpected(line.error());
    QByteArray payload = line->toUtf8();
    payload.append('\n');

    std::lock_guard guard(lock_);
    QDir().mkpath(rootURL_);
    rotateIfNeeded(payload.size());
    if (streamNeedsLeadingNewline())
        payload.prepend('\n');
    if (auto written = appendAtomically(payload); !written)
        return std::unexpected(written.error());
    return {};
}

void SuiteGraphWriter::rotateIfNeeded(qint64 incomingBytes)
{
    const QByteArray current = QFile::encodeName(SuiteGraph::streamPath(rootURL_, app_));
    const QByteArray rotated = QFile::encodeName(SuiteGraph::rotatedStreamPath(rootURL_, app_));
    struct stat st {
    };
    if (::stat(current.constData(), &st) != 0)
        return;
    if (st.st_size <= 0 || st.st_size + incomingBytes <= maxStreamBytes_)
        return;
    if (::unlink(rotated.constData()) != 0 && errno != ENOENT)
        return;
    ::rename(current.constData(), rotated.constData());
}

bool SuiteGraphWriter::streamNeedsLeadingNewline() const
{
    const int fd = ::open(
        QFile::encodeName(SuiteGraph::streamPath(rootURL_, app_)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool needed = false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end > 0) {
        ::lseek(fd, end - 1, SEEK_SET);
        char last = 0;
        needed = ::read(fd, &last, 1) != 1 || last != '\n';
    }
    ::close(fd);
    return needed;
}

std::expected<void, SuiteGraphError> SuiteGraphWriter::appendAtomically(const QByteArray& payload)
{
    const QString path = SuiteGraph::streamPath(rootURL_, app_);
    // The graph folder is shared by the suite's apps: a stream is the user's own.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(SuiteGraphError::cannotOpenStream(path, errno));
    const ssize_t written = ::write(fd, payload.constData(), size_t(payload.size()));
    ::close(fd);
    if (written != payload.size())
        return std::unexpected(SuiteGraphError::shortWrite(path));
    return {};
}

} // namespace suite
