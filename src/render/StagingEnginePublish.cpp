#include "render/StagingEnginePublish.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace StagingEngine
{

namespace
{

QString eightCharacters()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

// lstat, so that a link whose target is gone still counts as something in the way.
bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The files layer's errors are whole sentences; inside parentheses they lose their full stop.
QString inParentheses(QString message)
{
    if (message.endsWith(u'.'))
        message.chop(1);
    return message;
}

} // namespace

QString PublishError::errorDescription() const
{
    return QStringLiteral("The finished render could not replace ") + destination
        + QStringLiteral(", so that file was left exactly as it was: ") + reason;
}

QString RestoreFailedError::errorDescription() const
{
    QString text = QStringLiteral("The finished render could not be put at ") + destination
        + QStringLiteral(", and the file that was already there could not be put back either (") + reason
        + QStringLiteral(").");
    if (rescued)
        text += QStringLiteral(" Nothing was lost: that file is in the same folder, renamed to \"") + *rescued
            + QStringLiteral("\". Rename it back to ") + destination + QStringLiteral(" to have it exactly as it was.");
    else
        text += QStringLiteral(" Those bytes are still in the same folder under a temporary name; if Kivo clears "
                               "it away it goes to the Trash, not to nothing.");
    return text;
}

QString describe(const PublishFailure& failure)
{
    if (const auto* e = std::get_if<PublishError>(&failure))
        return e->errorDescription();
    if (const auto* e = std::get_if<RestoreFailedError>(&failure))
        return e->errorDescription();
    return std::get<platform::files::FileError>(failure).message;
}

QString partialURL(const QString& url, const QString& tag)
{
    return url + u'.' + tag + u'-' + eightCharacters();
}

QString rescueURL(const QString& url)
{
    const QFileInfo info(url);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    QString rescued = (hasExtension ? name.left(dot) : name) + QStringLiteral(".rescued-") + eightCharacters();
    if (hasExtension)
        rescued += name.mid(dot);
    return QDir(info.path()).filePath(rescued);
}

std::expected<void, PublishFailure> publish(const QString& source, const QString& destination, const Move& move)
{
    std::optional<QString> aside;
    if (somethingAt(destination)) {
        const QString name = partialURL(destination, QStringLiteral("partial-replaced"));
        if (auto moved = move(destination, name); !moved)
            return std::unexpected(PublishError { lastComponent(destination), moved.error().message });
        aside = name;
    }

    auto movedIn = move(source, destination);
    if (!movedIn) {
        if (!aside)
            return std::unexpected(movedIn.error());
        auto putBack = move(*aside, destination);
        if (putBack)
            return std::unexpected(movedIn.error());

        const QString rescue = rescueURL(destination);
        std::optional<QString> rescued;
        if (auto renamed = move(*aside, rescue); renamed) {
            rescued = rescue;
        } else {
            platform::log::write(QStringLiteral("Kivo: ") + lastComponent(*aside)
                + QStringLiteral(" could not be renamed to ") + lastComponent(rescue) + QStringLiteral(" either (")
                + inParentheses(renamed.error().message) + QStringLiteral("). It is still in ")
                + QFileInfo(*aside).absolutePath()
                + QStringLiteral(" under that name, and the library's sweep moves it to the Trash rather than "
                                 "deleting it."));
        }
        platform::log::write(QStringLiteral("Kivo: publishing the render to ") + destination
            + QStringLiteral(" failed (") + inParentheses(movedIn.error().message)
            + QStringLiteral(") AND the file that was already there could not be put back (")
            + inParentheses(putBack.error().message) + QStringLiteral("). Those bytes are at ")
            + rescued.value_or(*aside) + QStringLiteral("."));
        return std::unexpected(RestoreFailedError { lastComponent(destination),
            rescued ? std::optional(lastComponent(*rescued)) : std::nullopt, inParentheses(putBack.error().message) });
    }

    if (aside)
        (void)platform::files::removeFile(*aside);
    return {};
}

} // namespace StagingEngine
