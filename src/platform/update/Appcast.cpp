#include "platform/update/Appcast.h"

#include <QHostAddress>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>

namespace platform::update
{

namespace
{

std::vector<qint64> numbers(const QString& version)
{
    std::vector<qint64> out;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray text = piece.toLatin1();
        const char* begin = text.constData();
        const char* end = begin + text.size();
        if (begin != end && *begin == '+') {
            ++begin;
            if (begin != end && *begin == '-')
                continue;
        }
        qint64 value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        // A whole piece of digits with its sign; anything else in it drops the piece.
        if (error == std::errc() && stop == end && begin != end)
            out.push_back(value);
    }
    return out;
}

} // namespace

bool isNewerVersion(const QString& a, const QString& b)
{
    const std::vector<qint64> left = numbers(a);
    const std::vector<qint64> right = numbers(b);
    return std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end());
}

bool isAllowedURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString shownURL(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document)
{
    if (document.size() > kMaxFeedBytes)
        return std::nullopt;
    QXmlStreamReader xml(document);
    std::vector<AppcastItem> items;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    bool itemHasEnclosure = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return std::nullopt; // no entities of the feed's own making
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == QLatin1String("rss")) {
                sawRss = true;
            } else if (name == QLatin1String("item")) {
                item = AppcastItem {};
                itemHasEnclosure = false;
            } else if (item && name == QLatin1String("version")) {
                item->version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (item && name == QLatin1String("shortVersionString")) {
                item->displayVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (item && name == QLatin1String("description")) {
                item->notes = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (item && name == QLatin1String("enclosure") && !itemHasEnclosure) {
                itemHasEnclosure = true;
                const QXmlStreamAttributes attributes = xml.attributes();
                for (const QXmlStreamAttribute& attribute : attributes) {
                    const QStringView key = attribute.name();
                    const QString value = attribute.value().toString().trimmed();
                    if (key == QLatin1String("url")) {
                        item->url = QUrl(value, QUrl::StrictMode);
                    } else if (key == QLatin1String("length")) {
                        bool ok = false;
                        const qint64 length = value.toLongLong(&ok);
                        item->length = ok && length > 0 ? length : -1;
                    } else if (key == QLatin1String("version") && item->version.isEmpty()) {
                        item->version = value;
                    } else if (key == QLatin1String("shortVersionString") && item->displayVersion.isEmpty()) {
                        item->displayVersion = value;
                    } else if (key == QLatin1String("edSignature")) {
                        const auto decoded
                            = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                        item->signature = decoded ? *decoded : QByteArray("\0", 1);
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item") && item) {
            if (!item->version.isEmpty() && item->url.isValid() && !item->url.isRelative()) {
                if (item->displayVersion.isEmpty())
                    item->displayVersion = item->version;
                if (int(items.size()) >= kMaxItems)
                    return std::nullopt;
                items.push_back(*item);
            }
            item.reset();
        }
    }
    if (xml.hasError() || !sawRss)
        return std::nullopt;
    return items;
}

std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, const QString& current)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (!isAllowedURL(item.url) || !isNewerVersion(item.version, current))
            continue;
        if (!best || isNewerVersion(item.version, best->version))
            best = item;
    }
    return best;
}

} // namespace platform::update
