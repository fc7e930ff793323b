#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoLook.h"
#include "edit/StripObject.h"
#include "edit/Voiceover.h"
#include "library/folders/DecodingError.h"
#include "platform/files/Files.h"
#include "stage/values/StageSpec.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>

// Everything the person decided about one kivo, kept in the edits file beside
// the movie ("<base>.edits.json"). Format 1 is a bare plan; format 2 is the
// plan's keys plus the six keys of V2Keys in the same JSON object.
//
// Sentences made here carry text taken from files (a writer's name, file
// names). They are plain text: views show them with Text.PlainText.
struct KivoEdits {
    EditPlan plan;
    QList<Voiceover> voiceovers; // file order when read, list order when written
    std::optional<QString> captionsFile; // a name in the movie's folder
    KivoLook look;
    QSet<QUuid> aimedZooms; // ids of plan zooms whose centre was placed by hand
    qint64 version = 2; // the format read from: 1 for a bare plan
    std::optional<QString> writtenBy; // "Kivo " and the short version of the last writer

    bool operator==(const KivoEdits&) const = default;

    enum class V2Keys { version, writtenBy, voiceovers, captionsFile, look, aimedZooms };
    static QString key(V2Keys k);

    // The name under which the reader hands the older stage description to the
    // decoding; the C++ decoder takes it as a parameter.
    static constexpr const char* kivo3StageKey = "kivo.edits.kivo3Stage";

    // "Kivo " and the application's version, or "Kivo" when it has none.
    static QString thisKivo();

    // An edits file of a format this version does not know.
    struct NewerVersion {
        qint64 version = 0;
        std::optional<QString> writtenBy;

        bool operator==(const NewerVersion&) const = default;

        QString sentence(const QString& source, const QString& thisKivo) const;
    };

    class ReadResult;

    // "<movie without its last extension>.edits.json".
    static QString editsURL(const QString& movieURL);

    // Reads the edits file beside a movie. Never changes, moves or removes it.
    static ReadResult read(const QString& movieURL);
    // `source` is the edits file's name, used in sentences and plan notices.
    static ReadResult decode(
        const QByteArray& bytes, const QString& source, const std::optional<StageSpec>& kivo3Stage);

    // Why an object could not be read as edits.
    using DecodeFailure = std::variant<NewerVersion, DecodingError>;
    // Reads the edits from the file's top-level object; the plan's keys are read
    // by the plan itself from the same object.
    static std::expected<KivoEdits, DecodeFailure> fromJson(
        const QJsonObject& object, const QString& source, const std::optional<StageSpec>& kivo3Stage);
    // The plan's keys and the six format-2 keys in one object. Fails for a
    // number that is not finite.
    std::expected<QJsonObject, QString> toJson() const;

    // Writes format 2 atomically: a failure leaves the old file whole. An
    // encoding failure comes back as EINVAL with its description.
    std::expected<void, platform::files::FileError> write(const QString& movieURL, const QString& writtenBy) const;

    // The strip's pills for these edits (zooms, sped-up skips, blurs,
    // voiceovers), already stacked.
    QList<StripObject> stripObjects() const;
};

// What reading an edits file gave; the sentences are for the person.
class KivoEdits::ReadResult
{
public:
    enum class Kind { edits, refused, unreadable, none };

    static ReadResult makeEdits(KivoEdits edits) { return ReadResult(Kind::edits, std::move(edits), {}); }
    static ReadResult refused(QString sentence) { return ReadResult(Kind::refused, {}, std::move(sentence)); }
    static ReadResult unreadable(QString sentence) { return ReadResult(Kind::unreadable, {}, std::move(sentence)); }
    static ReadResult none() { return ReadResult(Kind::none, {}, {}); }

    Kind kind() const { return kind_; }
    // Set only for `edits`.
    const std::optional<KivoEdits>& edits() const { return edits_; }
    // The sentence for the person of `refused` and `unreadable`; empty otherwise.
    const QString& sentence() const { return sentence_; }

    bool operator==(const ReadResult&) const = default;

private:
    ReadResult(Kind kind, std::optional<KivoEdits> edits, QString sentence)
        : kind_(kind)
        , edits_(std::move(edits))
        , sentence_(std::move(sentence))
    {
    }
    Kind kind_;
    std::optional<KivoEdits> edits_;
    QString sentence_;
};
