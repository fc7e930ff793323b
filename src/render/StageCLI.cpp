#include "render/StageCLI.h"

#include "edit/KivoEdits.h"
#include "platform/files/PartialFiles.h"
#include "platform/text/CNumber.h"
#include "render/StagingEnginePublish.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cmath>

namespace StageCLI
{

std::optional<RenderRequest> requestedRender(const QStringList& args)
{
    for (const auto& [flag, reframe] :
        { std::pair { QStringLiteral("--stage"), false }, { QStringLiteral("--reframe"), true } }) {
        const qsizetype at = args.indexOf(flag);
        if (at >= 0 && at + 1 < args.size())
            return RenderRequest { QFileInfo(args[at + 1]).absoluteFilePath(), reframe };
    }
    return std::nullopt;
}

QString modeWord(bool reframe)
{
    return reframe ? QStringLiteral("reframing") : QStringLiteral("staging");
}

QString resultWord(bool reframe)
{
    return reframe ? QStringLiteral("reframed") : QStringLiteral("staged");
}

QString progressLine(bool reframe, double fraction)
{
    const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return modeWord(reframe) + u' ' + QString::number(int(std::trunc(p * 100))) + u'%';
}

QString summaryLine(double elapsedSeconds, double rawDuration, double outputDuration, const EditPlan& plan)
{
    QString line
        = QStringLiteral("render: %1s for %2s of kivo · out %3s · %4 zooms · %5 skips · %6 cuts")
              .arg(CNumber::fixed(elapsedSeconds, 1), CNumber::fixed(rawDuration, 1), CNumber::fixed(outputDuration, 1))
              .arg(plan.zooms.size())
              .arg(plan.activeSkips().size())
              .arg(plan.cuts.size());
    if (plan.trimIn || plan.trimOut)
        line += QStringLiteral(" · trim %1–%2s")
                    .arg(CNumber::fixed(plan.trimIn.value_or(0), 1),
                        CNumber::fixed(plan.trimOut.value_or(rawDuration), 1));
    return line;
}

StageSpec stageDescription()
{
    return StageSpec();
}

platform::files::Result<void> keepRenderedPlan(
    const EditPlan& plan, const QString& movieURL, const std::optional<KivoLook>& look)
{
    const QString path = KivoEdits::editsURL(movieURL);
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return std::unexpected(platform::files::FileError {
            EEXIST, QStringLiteral("%1 is already there and was left as it is.").arg(info.fileName()) });
    std::expected<QByteArray, platform::files::FileError> bytes = plan.encoded();
    if (look) {
        KivoEdits edits;
        edits.plan = plan;
        edits.look = *look;
        edits.writtenBy = KivoEdits::thisKivo();
        const auto object = edits.toJson();
        bytes = object ? std::expected<QByteArray, platform::files::FileError>(
                             QJsonDocument(*object).toJson(QJsonDocument::Indented))
                       : std::unexpected(platform::files::FileError { EDOM, object.error() });
    }
    if (!bytes)
        return std::unexpected(bytes.error());
    // Written whole under another name, then moved in only if the name is still free.
    const QString temporary = StagingEngine::partialURL(path, QStringLiteral("partial"));
    const platform::files::partials::Noted noted(temporary);
    if (auto written = platform::files::writeAtomically(temporary, *bytes); !written)
        return written;
    auto moved = platform::files::moveNoReplace(temporary, path);
    if (!moved)
        (void)platform::files::removeFile(temporary);
    return moved;
}

} // namespace StageCLI
