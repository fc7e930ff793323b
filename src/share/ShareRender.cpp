#include "share/ShareRender.h"

namespace ShareRender
{

Failure::Failure(Kind kind, QString text)
    : kind_(kind)
    , text_(std::move(text))
{
    what_ = errorDescription().toStdString();
}

QString Failure::errorDescription() const
{
    switch (kind_) {
    case Kind::unreadable:
        return QStringLiteral("The kivo could not be read: ") + text_
            + QStringLiteral(". Nothing was saved and your kivo is untouched. ")
            + QStringLiteral("Share again; if it keeps happening, record the kivo again.");
    case Kind::writer:
        return QStringLiteral("The file could not be written: ") + text_
            + QStringLiteral(". Nothing was saved and your kivo is untouched. ")
            + QStringLiteral("Check there is free space where it saves, then share again.");
    case Kind::stopped:
        return QStringLiteral("Stopped. Nothing was saved.");
    case Kind::stalled:
        return QStringLiteral("Sharing made no progress for ") + QString::number(kStallSeconds)
            + QStringLiteral(" seconds and was stopped. ")
            + QStringLiteral("Nothing was saved and your kivo is untouched. Share again; a smaller quality is faster.");
    case Kind::emptyEdit:
        return QStringLiteral(
            "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again.");
    }
    return {};
}

} // namespace ShareRender
