#pragma once

#include "suite/graph/Moment.h"

#include <QString>

#include <expected>
#include <memory>
#include <mutex>
#include <variant>

namespace suite
{

// Where the suite's moment graph lives, and the slug rule of its apps.
namespace SuiteGraph
{

inline constexpr qint64 defaultMaxStreamBytes = 5 * 1024 * 1024;

// The graph folder of this user: the suite's shared folder (see
// platform::paths::suiteFolder) with "graph" appended. Creates nothing.
QString defaultRootURL();
// The same for the home folder `home`: the data folder the system names
// ($XDG_DATA_HOME), else ".local/share" inside `home`, then "OstrelSuite/graph".
QString root(const QString& home);

// Lowercase letters a-z and digits only, not empty.
bool isValidAppSlug(const QString& slug);

// The stream files of one app in `root`.
QString streamPath(const QString& root, const QString& app);
QString rotatedStreamPath(const QString& root, const QString& app);

} // namespace SuiteGraph

struct SuiteGraphError {
    enum class Kind { invalidAppSlug, sensitiveNotEnabled, appMismatch, cannotOpenStream, shortWrite };

    Kind kind = Kind::invalidAppSlug;
    QString first; // the slug, the app, the moment's app or the path
    QString second; // the writer's app for appMismatch
    int posixError = 0; // cannotOpenStream only

    bool operator==(const SuiteGraphError&) const = default;

    static SuiteGraphError invalidAppSlug(const QString& slug) { return { Kind::invalidAppSlug, slug, {}, 0 }; }
    static SuiteGraphError sensitiveNotEnabled(const QString& app) { return { Kind::sensitiveNotEnabled, app, {}, 0 }; }
    static SuiteGraphError appMismatch(const QString& momentApp, const QString& writerApp)
    {
        return { Kind::appMismatch, momentApp, writerApp, 0 };
    }
    static SuiteGraphError cannotOpenStream(const QString& path, int posixError)
    {
        return { Kind::cannotOpenStream, path, {}, posixError };
    }
    static SuiteGraphError shortWrite(const QString& path) { return { Kind::shortWrite, path, {}, 0 }; }

    QString errorDescription() const;
};

// What an append can fail with: the graph's own error or the line encoding's.
using AppendError = std::variant<SuiteGraphError, Moment::LineError>;
QString describe(const AppendError& error);

// Appends the moments of one app to its own stream file in the graph folder, one
// JSON line each, rotating the stream at a size limit. Safe from any thread.
class SuiteGraphWriter
{
public:
    static std::expected<std::unique_ptr<SuiteGraphWriter>, SuiteGraphError> make(
        const QString& app, bool allowsSensitive, const QString& rootURL, qint64 maxStreamBytes);

    const QString& app() const { return app_; }
    bool allowsSensitive() const { return allowsSensitive_; }

    std::expected<Moment, AppendError> record(const Moment::Kind& kind, const QString& title,
        const std::optional<QString>& detail, const QList<Moment::Entity>& entities, bool sensitive, Instant ts);
    std::expected<void, AppendError> append(const Moment& moment);
    std::expected<Moment, AppendError> retract(Instant at, const std::optional<QString>& source, Instant now);
    std::expected<Moment, AppendError> restore(Instant at, const std::optional<QString>& source, Instant now);

private:
    SuiteGraphWriter(const QString& app, bool allowsSensitive, const QString& rootURL, qint64 maxStreamBytes);

    std::expected<void, AppendError> append(const Moment& moment, bool allowSensitiveBookkeeping);
    std::expected<Moment, AppendError> bookkeeping(
        const Moment::Kind& kind, Instant at, const std::optional<QString>& source, Instant now);
    void rotateIfNeeded(qint64 incomingBytes);
    bool streamNeedsLeadingNewline() const;
    std::expected<void, SuiteGraphError> appendAtomically(const QByteArray& payload);

    QString app_;
    bool allowsSensitive_ = false;
    QString rootURL_;
    qint64 maxStreamBytes_ = 1;
    std::mutex lock_;
};

} // namespace suite
