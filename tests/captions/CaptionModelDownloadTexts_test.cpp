#include "captions/CaptionModelDownloader.h"

#include <gtest/gtest.h>

using File = CaptionModelManifest::File;
using Phase = CaptionModelDownloader::Phase;
using S = CaptionModelDownloader::StageState;

// The phase and the note are set only by the downloader's own run.
class CaptionModelDownloaderTestAccess
{
public:
    static void set(CaptionModelDownloader& d, const Phase& phase, std::optional<QString> note)
    {
        d.setPhase(phase);
        d.setRetryNote(note);
    }
};

namespace
{

// A downloader over a stand-in model of 626,000,000 bytes.
struct Texts {
    static constexpr qint64 kTotal = 626000000;
    CaptionModelDownloader downloader { CaptionModelStore { QStringLiteral("/nonexistent"),
                                            { { File::Source::ggmlModels, "m.bin", "m.bin", kTotal, {} } } },
        nullptr, nullptr, {} };

    void show(const Phase& phase, std::optional<QString> note = {})
    {
        CaptionModelDownloaderTestAccess::set(downloader, phase, std::move(note));
    }
};

} // namespace

TEST(CaptionModelDownloadTexts, Bytes)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = { { -5, "0 MB" }, { 0, "0 MB" }, { 2000000, "2.0 MB" }, { 90000000, "90 MB" }, { 999999999, "1000 MB" },
        { 1000000000, "1.00 GB" }, { 1629481698, "1.63 GB" } };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionModelText::bytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(CaptionModelDownloadTexts, Remaining)
{
    const struct {
        qint64 bytes;
        std::optional<double> rate;
        std::optional<QString> text;
    } cases[] = {
        { 1000, std::nullopt, std::nullopt },
        { 1000, 1.0, std::nullopt },
        { 0, 1000.0, std::nullopt },
        { 400, 1000.0, "about 1 s left" },
        { 90000000, 2000000.0, "about 45 s left" },
        { 59600, 1000.0, "about 60 s left" },
        { 89000, 1000.0, "about 1 min left" },
        { 3599000, 1000.0, "about 60 min left" },
        { 7200000, 1000.0, "over an hour left" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionModelText::remaining(c.bytes, c.rate), c.text) << c.bytes;
}

TEST(CaptionModelDownloadTexts, Approximate)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = { { 626000000, "630 MB" }, { 999999999, "1000 MB" }, { 4999999, "0 MB" }, { 1000000000, "1.0 GB" },
        { 574041195, "570 MB" } };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionModelText::approximate(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(CaptionModelDownloadTexts, StagesTitlesAndStatusByPhase)
{
    const QString offlineMessage = QStringLiteral(
        "The download stopped because this computer lost its internet connection. What already came down is kept, so "
        "it picks up where it stopped. Check the connection, then try again.");
    const QString prepareMessage = QStringLiteral("The model downloaded but would not load on this computer. Captions "
                                                  "keep using the system recognizer. Download again to replace it.");
    const QString busy = QStringLiteral("Captions use the system recognizer until the download is done. You can keep "
                                        "working.");
    const struct {
        const char* name;
        Phase phase;
        std::optional<QString> note;
        std::array<S, 3> states;
        QString title;
        QString status;
    } cases[] = {
        { "nothing yet", Phase::notDownloaded(), {}, { S::pending, S::pending, S::pending }, "Downloading",
            "More accurate captions in about 100 languages, made on this computer. Until you download it, captions use "
            "the system recognizer." },
        { "paused", Phase::paused(90000000), {}, { S::pending, S::pending, S::pending }, "Downloaded 90 MB of 626 MB",
            "Paused at 90 MB of 626 MB. Resume picks up where it stopped. Captions use the system recognizer until it "
            "is done." },
        { "no rate yet", Phase::downloading(90000000), {}, { S::active, S::pending, S::pending },
            "Downloading 90 MB of 626 MB", busy },
        { "a rate of one byte a second", Phase::downloading(90000000, 1.0), {}, { S::active, S::pending, S::pending },
            "Downloading 90 MB of 626 MB", busy },
        { "rate and time left", Phase::downloading(536000000, 2000000), {}, { S::active, S::pending, S::pending },
            "Downloading 536 MB of 626 MB, 2.0 MB/s, about 45 s left", busy },
        { "a retry waits", Phase::downloading(536000000, 2000000), "Connection dropped, trying again in 5 s",
            { S::active, S::pending, S::pending },
            "Downloading 536 MB of 626 MB. Connection dropped, trying again in 5 s", busy },
        { "checking", Phase::checking(626000000), {}, { S::active, S::pending, S::pending },
            "Downloading 626 MB of 626 MB, checking the file", busy },
        { "offline", Phase::failed(CaptionModelFailure::offline("x"), 5000000), {},
            { S::failed, S::pending, S::pending }, "Downloaded 5.0 MB of 626 MB", offlineMessage },
        { "would not load", Phase::failed(CaptionModelFailure::couldNotPrepare("x"), 626000000), {},
            { S::done, S::failed, S::pending }, "Downloaded 626 MB of 626 MB", prepareMessage },
        { "preparing", Phase::preparing(), {}, { S::done, S::active, S::pending }, "Downloaded 626 MB",
            "Getting the model ready for this computer. This happens once and can take a few minutes." },
        { "ready", Phase::ready(), {}, { S::done, S::done, S::done }, "Downloaded 626 MB",
            "Downloaded. Captions are made by Whisper on this computer." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texts t;
        t.show(c.phase, c.note);
        const auto stages = t.downloader.stages();
        EXPECT_EQ(stages[0], (CaptionModelDownloader::Stage { c.title, c.states[0] }));
        EXPECT_EQ(stages[1], (CaptionModelDownloader::Stage { "Preparing the model", c.states[1] }));
        EXPECT_EQ(stages[2], (CaptionModelDownloader::Stage { "Ready", c.states[2] }));
        EXPECT_EQ(t.downloader.statusLine(), c.status);
    }
}

TEST(CaptionModelDownloadTexts, FailureMessagesAndLogLines)
{
    const struct {
        CaptionModelFailure failure;
        QString message;
        QString logLine;
    } cases[] = {
        { CaptionModelFailure::notEnoughSpace(1500000000, 1499999999),
            "Not enough free space. Better captions need 1.50 GB free and this computer has 1.50 GB. Free up some "
            "space, then try again.",
            "Kivo captions: model download blocked (needs 1500000000 bytes free, volume has 1499999999)" },
        { CaptionModelFailure::offline("Connection refused [QNetworkReply 1]"),
            "The download stopped because this computer lost its internet connection. What already came down is kept, "
            "so it picks up where it stopped. Check the connection, then try again.",
            "Kivo captions: model download stopped (Connection refused [QNetworkReply 1])" },
        { CaptionModelFailure::server(503),
            "The model's server did not send the file (error 503). What already came down is kept. Try again in a few "
            "minutes.",
            "Kivo captions: model download refused (HTTP 503)" },
        { CaptionModelFailure::damaged("a/weights.bin"),
            "Part of the download arrived damaged twice, so Kivo threw it away rather than use it. Download again to "
            "start clean.",
            "Kivo captions: model file failed its checksum twice (a/weights.bin)" },
        { CaptionModelFailure::couldNotWrite("disk full"),
            "Kivo could not save the download (disk full). Check the disk has space and is not locked, then try again.",
            "Kivo captions: model file could not be written (disk full)" },
        { CaptionModelFailure::couldNotPrepare("bad magic [KivoWhisper 3]"),
            "The model downloaded but would not load on this computer. Captions keep using the system recognizer. "
            "Download again to replace it.",
            "Kivo captions: model would not load (bad magic [KivoWhisper 3])" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.failure.message(), c.message);
        EXPECT_EQ(c.failure.logLine(), c.logLine);
    }
}
