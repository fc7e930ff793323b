#include "capture/KeystrokeTrack.h"

#include "capture/SidecarJson.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace
{

// What one stored event becomes when cleaned: none when it is unusable.
std::optional<KeyEvent> cleaned(const KeyEvent& event)
{
    if (event.t < 0)
        return std::nullopt;
    QString caption = event.caption.trimmed();
    if (caption.isEmpty())
        return std::nullopt;
    // Count what a person sees as one character, so "⌘⇧A" is 3 and a letter
    // with a combining accent is 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, caption);
    int characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters == KeystrokeTrack::kCaptionMaxCharacters) {
            caption.truncate(finder.position());
            // The cut can leave a blank at the end; cleaning twice must change nothing.
            caption = caption.trimmed();
            break;
        }
    }
    return KeyEvent { event.t, caption };
}

} // namespace

QByteArray KeystrokeTrack::encode() const
{
    QJsonArray array;
    for (const auto& event : events)
        array.append(QJsonObject { { "t", event.t }, { "caption", event.caption } });
    QByteArray bytes = QJsonDocument(QJsonObject { { "events", array } }).toJson(QJsonDocument::Compact);
    // Kivo's files have always escaped the solidus. Compact JSON of this shape
    // holds a "/" only inside a caption string, where "\/" means the same.
    bytes.replace("/", "\\/");
    return bytes;
}

std::expected<KeystrokeTrack, QString> KeystrokeTrack::decode(const QByteArray& json)
{
    const auto top = SidecarJson::topObject(json);
    if (!top)
        return std::unexpected(top.error());
    const QJsonValue list = top->value("events");
    if (!list.isArray())
        return std::unexpected(QStringLiteral("\"events\" is missing or not a list"));

    KeystrokeTrack track;
    const QJsonArray array = list.toArray();
    track.events.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const auto time = SidecarJson::integer(object.value("t"));
        const QJsonValue caption = object.value("caption");
        if (!array.at(i).isObject() || !time || !caption.isString())
            return std::unexpected(QStringLiteral("event %1 is not a time and a caption").arg(i));
        track.events.push_back(KeyEvent { *time, caption.toString() });
    }
    return track;
}

QString KeystrokeTrack::fileBeside(const QString& moviePath)
{
    return platform::files::sidecarPath(moviePath, QStringLiteral("keys.json"));
}

std::expected<void, platform::files::FileError> KeystrokeTrack::write(const QString& besideMovie) const
{
    return platform::files::writeAtomically(fileBeside(besideMovie), encode());
}

std::optional<KeystrokeTrack> KeystrokeTrack::read(const QString& besideMovie)
{
    const QString path = fileBeside(besideMovie);
    const auto bytes = platform::files::readWhole(path);
    if (!bytes)
        return std::nullopt;
    auto decoded = decode(*bytes);
    if (!decoded)
        return std::nullopt;
    KeystrokeTrack track { sanitized(decoded->events) };
    if (track.events != decoded->events)
        platform::log::write(QStringLiteral("Kivo: ") + sanitationNotice(QFileInfo(path).fileName(), decoded->events));
    return track;
}

std::vector<KeyEvent> KeystrokeTrack::sanitized(const std::vector<KeyEvent>& events)
{
    std::vector<KeyEvent> kept;
    kept.reserve(events.size());
    for (const auto& event : events)
        if (auto clean = cleaned(event))
            kept.push_back(*clean);
    std::stable_sort(kept.begin(), kept.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.t < b.t; });
    return kept;
}

QString KeystrokeTrack::sanitationNotice(const QString& source, const std::vector<KeyEvent>& events)
{
    qsizetype unusable = 0;
    qsizetype changed = 0;
    for (const auto& event : events) {
        const auto clean = cleaned(event);
        if (!clean)
            ++unusable;
        else if (clean->caption != event.caption)
            ++changed;
    }

    QStringList parts;
    if (unusable > 0)
        parts << QStringLiteral("%1 unusable event%2 dropped").arg(unusable).arg(unusable == 1 ? "" : "s");
    if (changed > 0)
        parts << QStringLiteral("%1 caption%2 longer than any real shortcut shortened to %3 characters")
                     .arg(changed)
                     .arg(changed == 1 ? "" : "s")
                     .arg(kCaptionMaxCharacters);
    if (parts.isEmpty())
        parts << QStringLiteral("its events put back in time order");
    return source + QStringLiteral(" is not shaped the way Kivo writes it: ") + parts.join(QStringLiteral(", "))
        + QStringLiteral(". The keycap row draws what was left; the file itself was not changed.");
}

std::vector<KeyEvent> KeystrokeTrack::captions(double time, double linger) const
{
    std::vector<KeyEvent> showing;
    if (!(linger > 0))
        return showing;
    for (const auto& event : events) {
        const double start = double(event.t) / 1000;
        if (start <= time && time < start + linger)
            showing.push_back(event);
    }
    return showing;
}
