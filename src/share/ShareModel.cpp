#include "share/ShareModel.h"

QString rawValue(ShareKind kind)
{
    switch (kind) {
    case ShareKind::video:
        return QStringLiteral("video");
    case ShareKind::gif:
        return QStringLiteral("gif");
    case ShareKind::original:
        return QStringLiteral("original");
    }
    return {};
}

QString rawValue(ShareQuality quality)
{
    switch (quality) {
    case ShareQuality::p720:
        return QStringLiteral("720p");
    case ShareQuality::p1080:
        return QStringLiteral("1080p");
    case ShareQuality::p4K:
        return QStringLiteral("4K");
    }
    return {};
}

std::optional<ShareKind> shareKindFromRawValue(QStringView raw)
{
    for (ShareKind kind : allShareKinds) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

std::optional<ShareQuality> shareQualityFromRawValue(QStringView raw)
{
    for (ShareQuality quality : allShareQualities) {
        if (raw == rawValue(quality))
            return quality;
    }
    return std::nullopt;
}

QString label(ShareQuality quality, ShareKind forKind)
{
    if (forKind != ShareKind::gif)
        return rawValue(quality);
    switch (quality) {
    case ShareQuality::p720:
        return QStringLiteral("Small");
    case ShareQuality::p1080:
        return QStringLiteral("Medium");
    case ShareQuality::p4K:
        return QStringLiteral("Large");
    }
    return {};
}

QString rawValue(ShareStage::ID id)
{
    switch (id) {
    case ShareStage::ID::read:
        return QStringLiteral("read");
    case ShareStage::ID::edit:
        return QStringLiteral("edit");
    case ShareStage::ID::frames:
        return QStringLiteral("frames");
    case ShareStage::ID::captions:
        return QStringLiteral("captions");
    case ShareStage::ID::write:
        return QStringLiteral("write");
    case ShareStage::ID::copyOriginal:
        return QStringLiteral("copyOriginal");
    }
    return {};
}

std::optional<ShareStage::ID> shareStageIDFromRawValue(QStringView raw)
{
    using ID = ShareStage::ID;
    for (ID id : { ID::read, ID::edit, ID::frames, ID::captions, ID::write, ID::copyOriginal }) {
        if (raw == rawValue(id))
            return id;
    }
    return std::nullopt;
}

ShareOutcome ShareOutcome::finished(
    QString url, int64_t bytes, int64_t estimate, bool originalRemoved, std::optional<QString> note)
{
    ShareOutcome o;
    o.kind_ = Kind::finished;
    o.url_ = std::move(url);
    o.bytes_ = bytes;
    o.estimate_ = estimate;
    o.originalRemoved_ = originalRemoved;
    o.note_ = std::move(note);
    return o;
}

ShareOutcome ShareOutcome::failed(QString sentence)
{
    ShareOutcome o;
    o.kind_ = Kind::failed;
    o.sentence_ = std::move(sentence);
    return o;
}

ShareOutcome ShareOutcome::stopped()
{
    return ShareOutcome();
}

bool operator==(const ShareOutcome& a, const ShareOutcome& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case ShareOutcome::Kind::finished:
        return a.url_ == b.url_ && a.bytes_ == b.bytes_ && a.estimate_ == b.estimate_
            && a.originalRemoved_ == b.originalRemoved_ && a.note_ == b.note_;
    case ShareOutcome::Kind::failed:
        return a.sentence_ == b.sentence_;
    case ShareOutcome::Kind::stopped:
        return true;
    }
    return false;
}
