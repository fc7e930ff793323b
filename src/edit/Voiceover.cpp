#include "edit/Voiceover.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

const double Voiceover::defaultMicUnder = static_cast<double>(0.3f);

namespace
{

// The extension of a voiceover's audio: short letters and digits ("caf", "m4a").
bool isPlainExtension(const QString& ext)
{
    constexpr qsizetype kMaxExtensionLength = 8;
    if (ext.isEmpty() || ext.size() > kMaxExtensionLength)
        return false;
    for (const QChar c : ext) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool Voiceover::isUsable() const
{
    if (!std::isfinite(start) || start < 0)
        return false;
    if (!std::isfinite(duration) || duration <= 0)
        return false;
    const auto safe = safeFileName(file);
    if (!safe || *safe != file)
        return false;
    return std::isfinite(micUnder);
}

QString Voiceover::fileName(const QString& movieURL, const QUuid& id, const QString& extension)
{
    QString name = QFileInfo(movieURL).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(".voiceover-") + upperId(id) + u'.' + extension;
}

std::optional<QString> Voiceover::safeFileName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == u"." || trimmed == u"..")
        return std::nullopt;
    for (const QChar c : trimmed) {
        // A NUL ends the name at the C file interface, so "a.caf\0x" would open
        // "a.caf"; other controls have no place in a file name we write.
        if (c == u'/' || c == u':' || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> Voiceover::audioPath(const QString& movieURL) const
{
    if (id.isNull() || !isUsable())
        return std::nullopt;
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString ext = file.mid(dot + 1);
    if (!isPlainExtension(ext) || file != fileName(movieURL, id, ext))
        return std::nullopt;
    return QFileInfo(movieURL).absoluteDir().filePath(file);
}

std::optional<Voiceover> Voiceover::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(u"id");
    const QJsonValue start = o.value(u"start");
    const QJsonValue duration = o.value(u"duration");
    const QJsonValue file = o.value(u"file");
    if (!id.isString() || !start.isDouble() || !duration.isDouble() || !file.isString())
        return std::nullopt;
    // Only the hyphenated form counts as UUID text, in either letter case.
    const QString idText = id.toString();
    if (idText.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(idText);
    if (uuid.isNull() && idText != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;

    Voiceover v;
    v.id = uuid;
    v.start = start.toDouble();
    v.duration = duration.toDouble();
    v.file = file.toString();
    const QJsonValue mic = o.value(u"micUnder");
    double level = mic.isDouble() ? mic.toDouble() : defaultMicUnder;
    if (level <= 0)
        level = 0;
    else if (level > 1)
        level = 1;
    v.micUnder = level;
    return v;
}

QJsonObject Voiceover::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), upperId(id) },
        { QStringLiteral("start"), start },
        { QStringLiteral("duration"), duration },
        { QStringLiteral("file"), file },
        { QStringLiteral("micUnder"), micUnder },
    };
}
