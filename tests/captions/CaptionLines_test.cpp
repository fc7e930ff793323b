#include "captions/CaptionTranscriber.h"
#include "captions/WhisperCaptionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Word = CaptionTranscriber::Word;

namespace
{

QString show(const std::vector<CaptionLine>& lines)
{
    QString out;
    for (const CaptionLine& l : lines)
        out += QStringLiteral("[%1 %2-%3]").arg(l.text).arg(l.start).arg(l.end);
    return out;
}

} // namespace

TEST(CaptionLines, GroupByCountAndPause)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        CaptionTranscriber::Words words;
        std::vector<CaptionLine> lines;
    } cases[] = {
        { "a pause over the gap starts a line", { { "Hello", 0, 0.5 }, { "world", 0.6, 0.4 }, { "again", 2.0, 0.3 } },
            { { "Hello world", 0, 1.0 }, { "again", 2.0, 2.3 } } },
        { "eight words make seven and one",
            { { "1", 0, 0.1 }, { "2", 0.1, 0.1 }, { "3", 0.2, 0.1 }, { "4", 0.3, 0.1 }, { "5", 0.4, 0.1 },
                { "6", 0.5, 0.1 }, { "7", 0.6, 0.1 }, { "8", 0.7, 0.1 } },
            { { "1 2 3 4 5 6 7", 0, 0.7 }, { "8", 0.7, 0.8 } } },
        { "a pause of exactly the gap keeps the line", { { "a", 0, 1.0 }, { "b", 1.9, 0.1 } }, { { "a b", 0, 2.0 } } },
        { "a blank word is skipped and the end stays", { { "a", 0, 1.0 }, { " \t ", 1.2, 5.0 }, { "b", 2.5, 0.5 } },
            { { "a", 0, 1.0 }, { "b", 2.5, 3.0 } } },
        { "spaces and tabs are trimmed, not line breaks", { { "\t a \u00a0", 0, 1 }, { "b\n", 1, 1 } },
            { { "a b\n", 0, 2 } } },
        { "a NaN pause never closes a line", { { "a", 0, 1 }, { "b", nan, 1 } }, {} },
        { "no words, no lines", {}, {} },
        { "unspaced words join without spaces", { { "今日は", 0, 0.3 }, { "いい", 0.3, 0.2 }, { "天気", 0.5, 0.3 } },
            { { "今日はいい天気", 0, 0.8 } } },
    };
    for (const auto& c : cases) {
        const auto lines = CaptionTranscriber::lines(c.words, 7, 0.9);
        if (QString(c.name).contains("NaN")) {
            // The NaN start makes the end NaN, which equals nothing: check the shape.
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0].text, "a b") << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name << ": " << show(lines).toStdString();
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i].text) << c.name;
            EXPECT_NEAR(lines[i].start, c.lines[i].start, 1e-9) << c.name;
            EXPECT_NEAR(lines[i].end, c.lines[i].end, 1e-9) << c.name;
        }
    }
}

TEST(CaptionLines, JoinSpacesOnlyBetweenSpacedScripts)
{
    const struct {
        std::vector<QString> words;
        QString joined;
    } cases[] = {
        { { "Hello", "world" }, "Hello world" },
        { { "今日は", "いい", "天気" }, "今日はいい天気" },
        { { "Hello", "世界" }, "Hello世界" },
        { { "世界", "Hello" }, "世界Hello" },
        { { "สวัสดี", "ครับ" }, "สวัสดีครับ" },
        { { "안녕하세요", "세계" }, "안녕하세요 세계" },
        { { "a", "", "b" }, "a  b" },
        { { "", "a" }, "a" },
        { { "𠀀", "x" }, "𠀀x" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionTranscriber::join(c.words), c.joined) << c.joined.toStdString();
}

TEST(CaptionLines, UnspacedScriptsByFirstScalarWithBoundsIncluded)
{
    const struct {
        std::optional<QString> character;
        bool unspaced;
    } cases[] = {
        { std::nullopt, false }, { QString(), false }, { "a", false }, { QString(QChar(0x0DFF)), false },
        { QString(QChar(0x0E00)), true }, { QString(QChar(0x0EFF)), true }, { QString(QChar(0x1000)), true },
        { QString(QChar(0x10A0)), false }, { QString(QChar(0x17FF)), true }, { QString(QChar(0x3000)), true },
        { QString(QChar(0x30FF)), true }, { QString(QChar(0x3100)), false }, { QString(QChar(0x3400)), true },
        { QString(QChar(0x4DC0)), false }, { QString(QChar(0x9FFF)), true },
        { QString(QChar(0xAC00)), false }, // Hangul
        { QString(QChar(0xF900)), true }, { QString(QChar(0xFF01)), true }, { QString(QChar(0xFFEF)), true },
        { QString(QChar(0xFFF0)), false }, { QString::fromUcs4(U"\U00020000"), true },
        { QString::fromUcs4(U"\U0002FFFF"), true }, { QString::fromUcs4(U"\U00030000"), false },
        { QString::fromUcs4(U"\U0001F600"), false },
        { QString::fromUtf8("か\u3099"), true }, // a cluster: its first scalar counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionTranscriber::isUnspacedScript(c.character), c.unspaced)
            << (c.character ? c.character->toStdString() : "none");
}

TEST(CaptionLimits, TimeLimitsDeadlinesAndTheirWords)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double kivo;
        double systemLimit;
        double whisperDeadline;
    } limits[] = {
        { 0, 60, 360 },
        { 10, 60, 360 },
        { 30, 60, 360 },
        { 200, 400, 700 },
        { 600, 1200, 1500 },
        { 2700, 5400, 5700 },
        { inf, 60, 360 },
        { nan, 60, 360 },
        { -inf, 60, 360 },
    };
    for (const auto& l : limits) {
        EXPECT_EQ(CaptionTranscriber::timeLimit(l.kivo), l.systemLimit) << l.kivo;
        EXPECT_EQ(WhisperCaptionEngine::deadline(l.kivo), l.whisperDeadline) << l.kivo;
    }

    const struct {
        double seconds;
        const char* words;
    } spelled[] = {
        { 60, "60 seconds" },
        { 0.4, "0 seconds" },
        { 89.4, "89 seconds" },
        { 89.5, "90 seconds" },
        { 90, "2 minutes" },
        { 149, "2 minutes" },
        { 150, "3 minutes" },
        { 5400, "90 minutes" },
    };
    for (const auto& s : spelled)
        EXPECT_EQ(CaptionError::spell(s.seconds), s.words) << s.seconds;
}

TEST(CaptionErrors, SentencesAndEquality)
{
    EXPECT_EQ(CaptionError::timedOut(5400).description(),
        "Transcription timed out after 90 minutes. The kivo is unlocked; nothing was written, so try Generate again.");
    EXPECT_EQ(CaptionError::unavailable().description(),
        "Speech recognition is not available on this computer for the chosen language.");
    EXPECT_EQ(CaptionError::denied().description(),
        "Captions need the speech recognizer's English model, and it is not installed: install the "
        "pocketsphinx-en-us package.");
    EXPECT_EQ(CaptionError::noAudio().description(),
        "This kivo has no audio track, so there is nothing to transcribe. Record with the microphone or system "
        "audio on and Generate will have words to caption.");
    EXPECT_EQ(CaptionError::cancelled().description(), "Transcription cancelled. Nothing was written.");

    EXPECT_EQ(CaptionError::timedOut(60), CaptionError::timedOut(60));
    EXPECT_NE(CaptionError::timedOut(60), CaptionError::timedOut(61));
    EXPECT_NE(CaptionError::timedOut(60), CaptionError::cancelled());
    EXPECT_EQ(CaptionTranscriber::CaptionError::denied(), CaptionError::denied());
    EXPECT_EQ(CaptionFailure(CaptionError::noAudio()).description(), CaptionError::noAudio().description());
}
