#pragma once

#include "suite/graph/Moment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace suite
{

// Which moments a reader hands out. An unset field places no constraint.
struct MomentQuery {
    std::optional<QSet<QString>> apps;
    std::optional<QList<Moment::Kind>> kinds;
    std::optional<QString> entityName; // compared without regard to case
    std::optional<Moment::Entity::Kind> entityType;
    std::optional<Instant> from; // inclusive
    std::optional<Instant> to; // inclusive
    bool includeSensitive = false;

    bool matches(const Moment& moment) const;
};

// Reads lines across a list of files, one file after the other, in chunks, with a
// bound on the bytes one line may hold.
class ChainedLineReader
{
public:
    explicit ChainedLineReader(
        QStringList urls, qsizetype maxLineBytes = 16 * 1024 * 1024, qsizetype chunkSize = 65536);
    ~ChainedLineReader();
    ChainedLineReader(const ChainedLineReader&) = delete;
    ChainedLineReader& operator=(const ChainedLineReader&) = delete;

    // The next line without its line feed (ill-formed UTF-8 repaired), none at the end.
    std::optional<QString> nextLine();

private:
    bool openNextFile();
    void readChunk();
    QString cutLine(qsizetype newline);

    QStringList remainingURLs_;
    int handle_ = -1;
    QByteArray buffer_;
    bool fileExhausted_ = false;
    bool discardingOversizedLine_ = false;
    qsizetype chunkSize_;
    qsizetype maxLineBytes_;
};

class MomentIterator
{
public:
    struct AppStream {
        QString app;
        std::unique_ptr<ChainedLineReader> lines;
        std::optional<Moment> head;

        void advance(const MomentQuery& query, const Moment::Retraction::Index& retracted);
    };

    MomentIterator(std::vector<AppStream> streams, MomentQuery query, Moment::Retraction::Index retracted);

    // The next moment in timestamp order across the apps, none at the end.
    std::optional<Moment> next();

private:
    std::vector<AppStream> streams_;
    MomentQuery query_;
    Moment::Retraction::Index retracted_;
};

// The moments of a graph folder; every iteration starts afresh from the files.
class MomentSequence
{
public:
    struct StreamFiles {
        QString app;
        QStringList urls; // reading order: the rotated file first

        bool operator==(const StreamFiles&) const = default;
    };

    MomentSequence(QString rootURL, MomentQuery query, Moment::Retraction::Index retracted);

    MomentIterator makeIterator() const;
    // Every moment of one iteration.
    QList<Moment> all() const;

    static QList<StreamFiles> discoverStreams(const QString& folder);

    // Lines longer than this are dropped; for tests of the bound.
    qsizetype maxLineBytes = 16 * 1024 * 1024;

private:
    QString rootURL_;
    MomentQuery query_;
    Moment::Retraction::Index retracted_;
};

// Reads the streams of every app in the suite's graph folder.
class SuiteGraphReader
{
public:
    explicit SuiteGraphReader(QString rootURL);

    MomentSequence moments(const MomentQuery& query, bool honorRetractions) const;
    // The retractions that stand now: per target, the last word of its app.
    Moment::Retraction::Index retractions() const;
    QStringList appsPresent() const;

private:
    QString rootURL_;
};

} // namespace suite
