#include "suite/graph/SuiteGraphReader.h"

#include "suite/graph/SuiteGraphWriter.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace suite
{

bool MomentQuery::matches(const Moment& moment) const
{
    if (moment.sensitive && !includeSensitive)
        return false;
    if (moment.kind.isBookkeeping() && !(kinds && kinds->contains(moment.kind)))
        return false;
    if (apps && !apps->contains(moment.app))
        return false;
    if (kinds && !kinds->contains(moment.kind))
        return false;
    if (from && moment.ts < *from)
        return false;
    if (to && moment.ts > *to)
        return false;
    if (!entityName && !entityType)
        return true;
    for (const Moment::Entity& entity : moment.entities) {
        if (entityType && entity.type != *entityType)
            continue;
        if (entityName && entity.name.compare(*entityName, Qt::CaseInsensitive) != 0)
            continue;
        return true;
    }
    return false;
}

// ---- lines across files

ChainedLineReader::ChainedLineReader(QStringList urls, qsizetype maxLineBytes, qsizetype chunkSize)
    : remainingURLs_(std::move(urls))
    , chunkSize_(chunkSize)
    , maxLineBytes_(maxLineBytes)
{
}

ChainedLineReader::~ChainedLineReader()
{
    if (handle_ >= 0)
        ::close(handle_);
}

bool ChainedLineReader::openNextFile()
{
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = -1;
    fileExhausted_ = false;
    while (!remainingURLs_.isEmpty()) {
        const QString url = remainingURLs_.takeFirst();
        // Non-blocking, so that a pipe put where a stream belongs cannot hang the reader.
        const int fd = ::open(QFile::encodeName(url).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Regular files only: a device such as /dev/zero never ends.
        struct stat st {
        };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        handle_ = fd;
        return true;
    }
    return false;
}

void ChainedLineReader::readChunk()
{
    QByteArray chunk(chunkSize_, Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(handle_, chunk.data(), size_t(chunkSize_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        fileExhausted_ = true;
        return;
    }
    buffer_.append(chunk.constData(), n);
}

QString ChainedLineReader::cutLine(qsizetype newline)
{
    const QString line = QString::fromUtf8(buffer_.constData(), newline);
    buffer_.remove(0, newline + 1);
    return line;
}

std::optional<QString> ChainedLineReader::nextLine()
{
    for (;;) {
        if (discardingOversizedLine_) {
            const qsizetype newline = buffer_.indexOf('\n');
            if (newline >= 0) {
                buffer_.remove(0, newline + 1);
                discardingOversizedLine_ = false;
            } else {
                buffer_.clear();
                if (handle_ >= 0 && !fileExhausted_) {
                    readChunk();
                    continue;
                }
                if (!openNextFile())
                    return std::nullopt;
                discardingOversizedLine_ = false; // a line never continues into the next file
            }
        }
        if (const qsizetype newline = buffer_.indexOf('\n'); newline >= 0)
            return cutLine(newline);
        if (buffer_.size() > maxLineBytes_) {
            discardingOversizedLine_ = true;
            continue;
        }
        if (handle_ >= 0 && !fileExhausted_) {
            readChunk();
            continue;
        }
        if (buffer_.isEmpty()) {
            if (!openNextFile())
                return std::nullopt;
            continue;
        }
        const QString last = QString::fromUtf8(buffer_);
        buffer_.clear();
        return last;
    }
}

// ---- merging the apps

namespace
{

QString trimmedOfBlanks(const QString& line)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = line.size();
    while (start < end && blank(line[start]))
        ++start;
    while (end > start && blank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

void MomentIterator::AppStream::advance(const MomentQuery& query, const Moment::Retraction::Index& retracted)
{
    while (const auto line = lines->nextLine()) {
        const QString text = trimmedOfBlanks(*line);
        if (text.isEmpty())
            continue;
        auto moment = Moment::fromJsonLine(text);
        if (!moment)
            continue;
        // Several apps share the folder: a line speaks only for the app whose stream
        // holds it, so no app can plant moments or retractions in another's name.
        if (moment->app != app)
            continue;
        if (!retracted.isEmpty() && retracted.claims(*moment))
            continue;
        if (query.matches(*moment)) {
            head = std::move(*moment);
            return;
        }
    }
    head.reset();
}

MomentIterator::MomentIterator(std::vector<AppStream> streams, MomentQuery query, Moment::Retraction::Index retracted)
    : streams_(std::move(streams))
    , query_(std::move(query))
    , retracted_(std::move(retracted))
{
    for (AppStream& stream : streams_)
        stream.advance(query_, retracted_);
}

std::optional<Moment> MomentIterator::next()
{
    AppStream* picked = nullptr;
    for (AppStream& stream : streams_) {
        if (!stream.head)
            continue;
        if (!picked || stream.head->ts < picked->head->ts
            || (stream.head->ts == picked->head->ts && stream.app < picked->app))
            picked = &stream;
    }
    if (!picked)
        return std::nullopt;
    Moment moment = std::move(*picked->head);
    picked->advance(query_, retracted_);
    return moment;
}

// ---- sequences and the reader

MomentSequence::MomentSequence(QString rootURL, MomentQuery query, Moment::Retraction::Index retracted)
    : rootURL_(std::move(rootURL))
    , query_(std::move(query))
    , retracted_(std::move(retracted))
{
}

QList<MomentSequence::StreamFiles> MomentSequence::discoverStreams(const QString& folder)
{
    static const QString ending = QStringLiteral(".moments.jsonl");
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    QList<StreamFiles> streams;
    for (const QString& name : names) {
        if (!name.endsWith(ending))
            continue;
        const QString slug = name.chopped(ending.size());
        if (!SuiteGraph::isValidAppSlug(slug))
            continue;
        StreamFiles files { slug, {} };
        const QString rotated = SuiteGraph::rotatedStreamPath(folder, slug);
        if (QFileInfo::exists(rotated))
            files.urls.append(rotated);
        files.urls.append(SuiteGraph::streamPath(folder, slug));
        streams.append(files);
    }
    return streams;
}

MomentIterator MomentSequence::makeIterator() const
{
    std::vector<MomentIterator::AppStream> streams;
    for (const StreamFiles& files : discoverStreams(rootURL_)) {
        if (query_.apps && !query_.apps->contains(files.app))
            continue;
        streams.push_back({ files.app, std::make_unique<ChainedLineReader>(files.urls, maxLineBytes), std::nullopt });
    }
    return MomentIterator(std::move(streams), query_, retracted_);
}

QList<Moment> MomentSequence::all() const
{
    QList<Moment> moments;
    MomentIterator iterator = makeIterator();
    while (auto moment = iterator.next())
        moments.append(std::move(*moment));
    return moments;
}

SuiteGraphReader::SuiteGraphReader(QString rootURL)
    : rootURL_(std::move(rootURL))
{
}

MomentSequence SuiteGraphReader::moments(const MomentQuery& query, bool honorRetractions) const
{
    return MomentSequence(rootURL_, query, honorRetractions ? retractions() : Moment::Retraction::Index());
}

Moment::Retraction::Index SuiteGraphReader::retractions() const
{
    MomentQuery query;
    query.kinds = QList<Moment::Kind> { Moment::Kind::retracted, Moment::Kind::restored };
    query.includeSensitive = true;
    QHash<QString, std::pair<Moment::Retraction, bool>> lastWord;
    QStringList order;
    MomentIterator iterator = MomentSequence(rootURL_, query, {}).makeIterator();
    while (const auto moment = iterator.next()) {
        if (!moment->retracts)
            continue;
        const Moment::Retraction& target = *moment->retracts;
        // An app retracts only its own moments.
        if (target.app != moment->app)
            continue;
        const QString key = target.sourceKey().value_or(target.key());
        if (!lastWord.contains(key))
            order.append(key);
        lastWord.insert(key, { target, moment->kind == Moment::Kind::retracted });
    }
    Moment::Retraction::Index index;
    for (const QString& key : order) {
        const auto& [retraction, standing] = lastWord.value(key);
        if (standing)
            index.insert(retraction);
    }
    return index;
}

QStringList SuiteGraphReader::appsPresent() const
{
    QStringList apps;
    for (const auto& files : MomentSequence::discoverStreams(rootURL_))
        apps.append(files.app);
    apps.removeDuplicates();
    apps.sort();
    return apps;
}

} // namespace suite
