#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace platform
{
class Defaults;
}

// The fixed description of the on-device Whisper model the app downloads: every
// file of the installed model, where it comes from, where it goes in the model
// folder, its exact size and the digest it must match. Compiled in; nothing of it
// is read from disk or the network. Only the hosts that serve it are settings.
class CaptionModelManifest
{
public:
    struct File {
        // Which repository on the model host serves the file.
        enum class Source {
            // The whisper.cpp (ggml) builds of Whisper models.
            ggmlModels,
            // The public model's own repository, "openai/whisper-large-v3".
            tokenizer,
        };
        struct Check {
            enum class Kind {
                // SHA-256 of the file's bytes, 64 hexadecimal digits.
                sha256,
                // SHA-1 of "blob " + size in decimal + NUL + the bytes, 40 digits.
                gitBlobSHA1,
            };
            Kind kind = Kind::sha256;
            QString digest;
            static Check sha256(const QString& digest) { return { Kind::sha256, digest }; }
            static Check gitBlobSHA1(const QString& digest) { return { Kind::gitBlobSHA1, digest }; }
            bool operator==(const Check&) const = default;
        };

        Source source = Source::ggmlModels;
        QString remotePath;
        QString path;
        qint64 size = 0;
        Check check;

        bool operator==(const File&) const = default;
    };

    // The base address of each source, ending in "/": the repository at a pinned revision.
    struct Bases {
        QUrl ggmlModels;
        QUrl tokenizer;

        static Bases shipped();
        // The shipped bases, each replaced by its setting when that is set
        // ("captions.model.baseURL.ggml", "captions.model.baseURL.tokenizer").
        static Bases fromSettings(const platform::Defaults& defaults);
        QUrl of(File::Source source) const { return source == File::Source::ggmlModels ? ggmlModels : tokenizer; }
    };

    // The model id, also the name of the model's folder and the ready marker's text.
    static const QString modelID;
    // The files in download order. Never empty.
    static const std::vector<File>& files();
    static qint64 totalSize(const std::vector<File>& files);

    // The file's download URL: the base of its source with `remotePath` appended.
    // None when the base is not https (plain http is let through only to this
    // machine, for tests) or the path is not a plain relative path.
    static std::optional<QUrl> remoteURL(const File& file, const Bases& bases);

    // `path` joined under `folder`, or none when it could leave the folder: an
    // absolute path, an empty, "." or ".." segment, or a backslash.
    static std::optional<QString> place(const QString& folder, const QString& path);
    static bool isPlainRelativePath(const QString& path);
};
