#include "edit/LookStore.h"

#include "library/folders/DecodingError.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cmath>

namespace
{

constexpr int kLongestName = 24; // characters as the person sees them
// Enough aside names for any real history of damaged files, and a bound so a
// broken file system cannot keep the save looping.
constexpr int kMostAsideNames = 1000;

const QString kUnreadableExtension = QStringLiteral(".unreadable");

// Names compare as the person reads them: the same letters in another Unicode
// composition are the same name.
bool sameName(const QString& a, const QString& b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

std::optional<int> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        return std::nullopt;
    return int(d);
}

// The file decodes whole or not at all; each saved entry needs a name and a look.
std::optional<std::pair<std::vector<LookStore::Saved>, std::optional<KivoLook>>> decode(const QByteArray& bytes)
{
    const auto object = parseJSONObject(bytes);
    if (!object || !wholeNumber(object->value(QStringLiteral("version"))))
        return std::nullopt;
    const QJsonValue savedValue = object->value(QStringLiteral("saved"));
    if (!savedValue.isArray())
        return std::nullopt;
    std::vector<LookStore::Saved> saved;
    for (const QJsonValue& entry : savedValue.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        if (!name.isString())
            return std::nullopt;
        const auto look = KivoLook::fromJSON(entry.toObject().value(QStringLiteral("look")));
        if (!look)
            return std::nullopt;
        saved.push_back({ name.toString(), *look });
    }
    std::optional<KivoLook> newKivoLook;
    const QJsonValue newValue = object->value(QStringLiteral("newKivoLook"));
    if (!newValue.isUndefined() && !newValue.isNull()) {
        const auto look = KivoLook::fromJSON(newValue);
        if (!look)
            return std::nullopt;
        newKivoLook = *look;
    }
    return std::pair { std::move(saved), newKivoLook };
}

std::expected<QJsonObject, platform::files::FileError> encodeLook(const KivoLook& look)
{
    auto json = look.toJSON();
    if (!json)
        return std::unexpected(platform::files::FileError { EINVAL, json.error().description });
    return *json;
}

} // namespace

QString LookStore::defaultURL()
{
    return QDir(platform::paths::kivoSupportFolder()).filePath(QStringLiteral("looks.json"));
}

LookStore::LookStore(const QString& fileURL)
    : fileURL_(fileURL)
{
    load();
}

void LookStore::load()
{
    const QString name = QFileInfo(fileURL_).fileName();
    const auto bytes = platform::files::readWhole(fileURL_);
    if (!bytes) {
        if (!QFileInfo::exists(fileURL_))
            return;
        QString reason = bytes.error().message.trimmed();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        loadProblem_ = QStringLiteral("Kivo could not open your saved looks (") + name + QStringLiteral("): ") + reason
            + QStringLiteral(" New kivos wear the standard look until you save one.");
        platform::log::write(QStringLiteral("Kivo: ") + *loadProblem_);
        return;
    }
    auto file = decode(*bytes);
    if (!file) {
        loadProblem_ = QStringLiteral("Kivo could not read your saved looks (") + name + QStringLiteral("), so ")
            + QStringLiteral("they are not shown. The file is kept as ") + QFileInfo(freeAsideName()).fileName()
            + QStringLiteral(" ")
            + QStringLiteral("the next time you save a look. New kivos wear the standard look until then.");
        platform::log::write(QStringLiteral("Kivo: ") + *loadProblem_);
        return;
    }
    for (auto& entry : file->first)
        if (!entry.name.isEmpty())
            saved_.push_back(std::move(entry));
    newKivoLook_ = file->second;
}

KivoLook LookStore::lookForNewKivo(bool isPhoneKivo) const
{
    KivoLook look = newKivoLook_.value_or(KivoLook::standard);
    if (isPhoneKivo) {
        look.shape = KivoLook::Shape::iPhone;
        look.keys = false;
    } else if (look.shape == KivoLook::Shape::iPhone) {
        look.shape = KivoLook::Shape::landscape;
    }
    look.captions = false;
    return look;
}

QString LookStore::cleanName(const QString& name) const
{
    const QString cleaned = firstGraphemes(name.trimmed(), kLongestName).trimmed();
    if (!cleaned.isEmpty())
        return cleaned;
    // A made-up name must never land on a look the person saved: the plain
    // count + 1 can already be taken after deletions and renames.
    const auto taken = [this](const QString& candidate) {
        for (const auto& entry : saved_)
            if (sameName(entry.name, candidate))
                return true;
        return false;
    };
    for (qsizetype n = qsizetype(saved_.size()) + 1;; ++n) {
        const QString candidate = QStringLiteral("Look ") + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

std::expected<QString, platform::files::FileError> LookStore::save(const QString& name, const KivoLook& look)
{
    const QString cleaned = cleanName(name);
    File file;
    for (const auto& entry : saved_)
        if (!sameName(entry.name, cleaned))
            file.saved.push_back(entry);
    file.saved.push_back({ cleaned, look });
    file.newKivoLook = look;
    if (auto written = write(file); !written)
        return std::unexpected(written.error());
    saved_ = std::move(file.saved);
    newKivoLook_ = look;
    return cleaned;
}

QString LookStore::asideName(int n) const
{
    // looks.json.unreadable first; when an earlier damaged file already sits
    // there it is kept, and this one goes to "looks 2.json.unreadable" and on.
    if (n <= 1)
        return fileURL_ + kUnreadableExtension;
    const QFileInfo info(fileURL_);
    const QString extension
        = (info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix()) + kUnreadableExtension;
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(" ") + QString::number(n) + extension);
}

QString LookStore::freeAsideName() const
{
    for (int n = 1; n <= kMostAsideNames; ++n) {
        const QString name = asideName(n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
    return asideName(kMostAsideNames);
}

std::expected<void, platform::files::FileError> LookStore::moveAside()
{
    auto moved = platform::files::moveNoReplace(fileURL_, asideName(1));
    for (int n = 2; !moved && moved.error().code == EEXIST && n <= kMostAsideNames; ++n)
        moved = platform::files::moveNoReplace(fileURL_, asideName(n));
    return moved;
}

std::expected<void, platform::files::FileError> LookStore::write(const File& file)
{
    if (auto made = platform::files::makeFolder(QFileInfo(fileURL_).absolutePath()); !made)
        return made;

    QJsonArray saved;
    for (const auto& entry : file.saved) {
        auto look = encodeLook(entry.look);
        if (!look)
            return std::unexpected(look.error());
        saved.append(QJsonObject { { QStringLiteral("name"), entry.name }, { QStringLiteral("look"), *look } });
    }
    QJsonObject object { { QStringLiteral("version"), file.version }, { QStringLiteral("saved"), saved } };
    if (file.newKivoLook) {
        auto look = encodeLook(*file.newKivoLook);
        if (!look)
            return std::unexpected(look.error());
        object.insert(QStringLiteral("newKivoLook"), *look);
    }

    if (loadProblem_ && QFileInfo::exists(fileURL_)) {
        if (auto moved = moveAside(); !moved)
            return moved;
    }
    // QJsonObject keeps its keys sorted, as the file wants them.
    if (auto written
        = platform::files::writeAtomically(fileURL_, QJsonDocument(object).toJson(QJsonDocument::Indented));
        !written)
        return written;
    loadProblem_.reset();
    return {};
}
