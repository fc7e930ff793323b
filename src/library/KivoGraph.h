#pragma once

#include "capture/CaptureSubject.h"
#include "suite/graph/SuiteGraphWriter.h"

#include <QString>

#include <memory>
#include <optional>

// Kivo's writer of its own moments in the suite's graph: one when a recording is
// finished, one when an export wrote its file. A failure is logged and never
// reaches the caller.
class KivoGraph
{
public:
    static constexpr qint64 maxStreamBytes = 5 * 1024 * 1024;

    explicit KivoGraph(const QString& rootURL);
    // Made on first use with the suite's graph folder.
    static KivoGraph& shared();

    void recordKivo(const QString& name, double duration, const CaptureSubject& subject);
    void recordExport(const QString& fileName, const QString& destination, const QString& format,
        const std::optional<QString>& kivoName);

    static QString kivoTitle(const QString& name);
    static QString exportedDetail(const QString& destination, const QString& format);
    QString graphFolderSentence() const;

    bool isEnabled() const { return writer_ != nullptr; }
    const QString& rootURL() const { return rootURL_; }

private:
    void append(const suite::Moment& moment);

    std::unique_ptr<suite::SuiteGraphWriter> writer_;
    QString rootURL_;
};
