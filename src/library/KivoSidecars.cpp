#include "library/KivoSidecars.h"

#include "edit/KivoEdits.h"

#include <QFileInfo>

namespace KivoSidecars
{

std::optional<Movie> movie(const QString& fileName)
{
    if (!fileName.endsWith(QStringLiteral(".mov")) || fileName.size() <= 4)
        return std::nullopt;
    const QString stem = fileName.chopped(4);
    if (stem.size() > 7 && stem.endsWith(QStringLiteral(".staged"), Qt::CaseInsensitive))
        return Movie { Role::staged, stem.chopped(7), stem };
    if (stem.size() > 7 && stem.endsWith(QStringLiteral(".camera"), Qt::CaseInsensitive))
        return Movie { Role::camera, stem.chopped(7), stem };
    return Movie { Role::raw, stem, stem };
}

Partial partial(const QString& fileName)
{
    // Eight characters after the hyphen: most names fail here at once.
    if (fileName.size() < 10 || fileName[fileName.size() - 9] != u'-')
        return Partial::none;
    const auto tagged = [&](const QString& tag) {
        const qsizetype at = fileName.lastIndexOf(tag);
        if (at <= 0 || at + tag.size() + 8 != fileName.size())
            return false;
        for (qsizetype i = at + tag.size(); i < fileName.size(); ++i) {
            if (!isxdigit(fileName[i].toLatin1()))
                return false;
        }
        return true;
    };
    if (tagged(QStringLiteral(".partial-replaced-")))
        return Partial::parked;
    if (tagged(QStringLiteral(".partial-")))
        return Partial::partial;
    return Partial::none;
}

QStringList voiceoverURLs(const QString& base, const QString& folder)
{
    const QString moviePath = folder + u'/' + base + QStringLiteral(".mov");
    const KivoEdits::ReadResult result = KivoEdits::read(moviePath);
    if (result.kind() != KivoEdits::ReadResult::Kind::edits || !result.edits())
        return {};
    QStringList urls;
    for (const Voiceover& voiceover : result.edits()->voiceovers) {
        // Names come from a file others can write: only the name the naming rule gives.
        const auto path = voiceover.audioPath(moviePath);
        if (path && QFileInfo(*path).isFile())
            urls.append(*path);
    }
    return urls;
}

} // namespace KivoSidecars
