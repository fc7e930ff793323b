#pragma once

#include "edit/KivoEdits.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The values in which an export is asked for, followed while it runs and answered.
// Plain values: copied freely, never stored.

// What is written.
enum class ShareKind { video, gif, original };

// How large the output is.
enum class ShareQuality { p720, p1080, p4K };

inline constexpr std::array<ShareKind, 3> allShareKinds { ShareKind::video, ShareKind::gif, ShareKind::original };
inline constexpr std::array<ShareQuality, 3> allShareQualities { ShareQuality::p720, ShareQuality::p1080,
    ShareQuality::p4K };

QString rawValue(ShareKind kind);
QString rawValue(ShareQuality quality);
// Exactly the raw strings, case-sensitive; nothing for any other string.
std::optional<ShareKind> shareKindFromRawValue(QStringView raw);
std::optional<ShareQuality> shareQualityFromRawValue(QStringView raw);

// "Small", "Medium" or "Large" for a GIF, otherwise the raw value.
QString label(ShareQuality quality, ShareKind forKind);

inline size_t qHash(ShareKind kind, size_t seed = 0)
{
    return qHash(rawValue(kind), seed);
}
inline size_t qHash(ShareQuality quality, size_t seed = 0)
{
    return qHash(rawValue(quality), seed);
}

// The kivo to export.
struct ShareKivo {
    QString name;
    QString movieURL;
    std::optional<KivoEdits> edits;

    // A kivo without edits is a movie that is already finished.
    bool isFinished() const { return !edits.has_value(); }

    bool operator==(const ShareKivo&) const = default;
};

// Where the output goes: into a folder, or into the copies folder and onto the clipboard.
class ShareDestination
{
public:
    enum class Kind { save = 1, copy };

    static ShareDestination save(QString folder) { return ShareDestination(Kind::save, std::move(folder)); }
    static ShareDestination copy() { return ShareDestination(Kind::copy, {}); }

    Kind kind() const { return kind_; }
    // The folder of a `save`; empty for `copy`.
    const QString& folder() const { return folder_; }

    friend bool operator==(const ShareDestination& a, const ShareDestination& b)
    {
        return a.kind_ == b.kind_ && (a.kind_ == Kind::copy || a.folder_ == b.folder_);
    }

private:
    ShareDestination(Kind kind, QString folder)
        : kind_(kind)
        , folder_(std::move(folder))
    {
    }
    Kind kind_;
    QString folder_;
};

// One row of the progress list.
struct ShareStage {
    enum class ID { read, edit, frames, captions, write, copyOriginal };
    enum class State { waiting, now, done, skipped, failed };

    ID id = ID::read;
    QString title;
    QString detail;
    State state = State::waiting;
    // A row the run passes over: it ends `skipped` instead of `done`.
    bool skips = false;

    bool operator==(const ShareStage&) const = default;
};

QString rawValue(ShareStage::ID id);
std::optional<ShareStage::ID> shareStageIDFromRawValue(QStringView raw);

inline size_t qHash(ShareStage::ID id, size_t seed = 0)
{
    return qHash(rawValue(id), seed);
}
inline size_t qHash(ShareStage::State state, size_t seed = 0)
{
    return qHash(int(state), seed);
}

// What the engine publishes while it works. A NaN fraction equals nothing.
struct ShareProgress {
    std::vector<ShareStage> stages;
    double fraction = 0;
    int64_t framesDone = 0;
    int64_t framesTotal = 0;
    QString footline;

    bool operator==(const ShareProgress&) const = default;
};

// How an export ended.
class ShareOutcome
{
public:
    enum class Kind { finished = 1, failed, stopped };

    static ShareOutcome finished(
        QString url, int64_t bytes, int64_t estimate, bool originalRemoved, std::optional<QString> note);
    static ShareOutcome failed(QString sentence);
    static ShareOutcome stopped();

    Kind kind() const { return kind_; }
    // `finished`: the written file, its size, the size estimated before, whether the raw
    // recording was removed, and an optional note.
    const QString& url() const { return url_; }
    int64_t bytes() const { return bytes_; }
    int64_t estimate() const { return estimate_; }
    bool originalRemoved() const { return originalRemoved_; }
    const std::optional<QString>& note() const { return note_; }
    // `failed`: a whole sentence for the person.
    const QString& sentence() const { return sentence_; }

    friend bool operator==(const ShareOutcome& a, const ShareOutcome& b);

private:
    Kind kind_ = Kind::stopped;
    QString url_;
    int64_t bytes_ = 0;
    int64_t estimate_ = 0;
    bool originalRemoved_ = false;
    std::optional<QString> note_;
    QString sentence_;
};
