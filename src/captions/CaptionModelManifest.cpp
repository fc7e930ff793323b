#include "captions/CaptionModelManifest.h"

#include "platform/defaults/Defaults.h"

#include <QHostAddress>

// whisper.cpp's q5_0 build of Whisper large-v3-turbo (the 2024-09-30 release of
// large-v3), one ggml file of 574,041,195 bytes. Size and SHA-256 are those of the
// LFS object at the pinned revision of ggerganov/whisper.cpp on Hugging Face.
const QString CaptionModelManifest::modelID = QStringLiteral("ggml-large-v3-turbo-q5_0_574MB");

namespace
{

const QString kGgmlBase
    = QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1/");
const QString kTokenizerBase = QStringLiteral(
    "https://huggingface.co/openai/whisper-large-v3/resolve/06f233fe06e710322aca913c1bc4249a0d71fce1/");

bool isLoopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

const std::vector<CaptionModelManifest::File>& CaptionModelManifest::files()
{
    using File = CaptionModelManifest::File;
    // The local name is the one the Whisper engine opens in the model folder.
    static const std::vector<File> list {
        { File::Source::ggmlModels, QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), QStringLiteral("ggml-model.bin"),
            574041195,
            File::Check::sha256(QStringLiteral("394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2")) },
    };
    return list;
}

qint64 CaptionModelManifest::totalSize(const std::vector<File>& files)
{
    qint64 total = 0;
    for (const File& file : files)
        total += file.size;
    return total;
}

CaptionModelManifest::Bases CaptionModelManifest::Bases::shipped()
{
    return { QUrl(kGgmlBase), QUrl(kTokenizerBase) };
}

CaptionModelManifest::Bases CaptionModelManifest::Bases::fromSettings(const platform::Defaults& defaults)
{
    Bases bases = shipped();
    if (const auto ggml = defaults.stringValue(QStringLiteral("captions.model.baseURL.ggml")))
        bases.ggmlModels = QUrl(*ggml);
    if (const auto tokenizer = defaults.stringValue(QStringLiteral("captions.model.baseURL.tokenizer")))
        bases.tokenizer = QUrl(*tokenizer);
    return bases;
}

bool CaptionModelManifest::isPlainRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QString& segment : path.split(u'/')) {
        if (segment.isEmpty() || segment == QStringLiteral(".") || segment == QStringLiteral(".."))
            return false;
    }
    return true;
}

std::optional<QString> CaptionModelManifest::place(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || !isPlainRelativePath(path))
        return std::nullopt;
    return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + path;
}

std::optional<QUrl> CaptionModelManifest::remoteURL(const File& file, const Bases& bases)
{
    const QUrl base = bases.of(file.source);
    if (!base.isValid() || base.host().isEmpty() || !base.path().endsWith(u'/') || base.hasQuery() || base.hasFragment()
        || !isPlainRelativePath(file.remotePath))
        return std::nullopt;
    const QString scheme = base.scheme().toLower();
    if (scheme != QStringLiteral("https") && !(scheme == QStringLiteral("http") && isLoopback(base.host())))
        return std::nullopt;
    // Each segment is encoded, so a "?" or "#" in a name stays part of the path.
    QStringList segments;
    for (const QString& segment : file.remotePath.split(u'/'))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QUrl url = base;
    url.setPath(base.path(QUrl::FullyEncoded) + segments.join(u'/'), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
