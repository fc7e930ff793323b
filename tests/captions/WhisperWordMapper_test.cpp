#include "captions/WhisperWordMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Segment = WhisperWordMapper::Segment;
using Piece = WhisperWordMapper::Word;

namespace
{

Segment timed(std::vector<Piece> pieces)
{
    return Segment { QString(), 0, 0, std::move(pieces) };
}

QString show(const CaptionTranscriber::Words& words)
{
    QString out;
    for (const auto& w : words)
        out += QStringLiteral("(%1 %2 %3)").arg(w.text).arg(w.start).arg(w.duration);
    return out;
}

} // namespace

TEST(WhisperWordMapper, SegmentsToCleanTimedWords)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<Segment> segments;
        double duration;
        CaptionTranscriber::Words words;
    } cases[] = {
        { "untimed text is spread over its segment", { { " Hello world.", 1.0, 2.0, std::nullopt } }, 10,
            { { "Hello", 1.0, 0.5 }, { "world.", 1.5, 0.5 } } },
        { "control tokens are stripped before spreading",
            { { "<|startoftranscript|><|en|><|transcribe|><|0.00|> One two three<|2.40|>", 0, 3, std::nullopt } }, 0,
            { { "One", 0, 1 }, { "two", 1, 1 }, { "three", 2, 1 } } },
        { "a text of control tokens only gives nothing", { { "<|endoftext|><|3.00|>", 0, 3, std::nullopt } }, 10, {} },
        { "a segment ending where it starts gives nothing", { { " Hello", 2, 2, std::nullopt } }, 10, {} },
        { "line breaks and tabs split words too", { { "a\nb\tc", 0, 3, std::nullopt } }, 10,
            { { "a", 0, 1 }, { "b", 1, 1 }, { "c", 2, 1 } } },
        { "an empty list of words is spread like none", { { " x y", 0, 2, std::vector<Piece> {} } }, 10,
            { { "x", 0, 1 }, { "y", 1, 1 } } },
        { "punctuation and word halves join the word before",
            { timed({ { " Hello", 0.0, 0.4 }, { ",", 0.4, 0.5 }, { " world", 0.6, 1.0 } }) }, 10,
            { { "Hello,", 0.0, 0.5 }, { "world", 0.6, 0.4 } } },
        { "split words", { timed({ { " does", 0, 0.3 }, { "n’t", 0.3, 0.5 }, { " it", 0.5, 0.7 } }) }, 10,
            { { "doesn’t", 0, 0.5 }, { "it", 0.5, 0.2 } } },
        { "a first piece without a space starts a word", { timed({ { "Hi", 0, 0.5 }, { " there", 0.5, 1 } }) }, 10,
            { { "Hi", 0, 0.5 }, { "there", 0.5, 0.5 } } },
        { "unspaced pieces stand alone", { timed({ { "你", 0, 0.3 }, { "好", 0.3, 0.6 }, { "吗", 0.6, 0.9 } }) }, 10,
            { { "你", 0, 0.3 }, { "好", 0.3, 0.3 }, { "吗", 0.6, 0.3 } } },
        { "a spaced piece never joins unspaced text", { timed({ { "你好", 0, 0.5 }, { "ok", 0.5, 1 } }) }, 10,
            { { "你好", 0, 0.5 }, { "ok", 0.5, 0.5 } } },
        { "special-token pieces are skipped",
            { timed({ { "<|en|>", 0, 0 }, { " Yes", 0.1, 0.5 }, { "<|endoftext|>", 0.5, 0.5 } }) }, 10,
            { { "Yes", 0.1, 0.4 } } },
        { "a token inside a piece is stripped", { timed({ { " Yes<|0.50|>", 0.1, 0.5 } }) }, 10,
            { { "Yes", 0.1, 0.4 } } },
        { "pieces with times that are not finite are skipped",
            { timed({ { " a", nan, 1 }, { " b", 0, inf }, { " c", 1, 2 } }) }, 10, { { "c", 1, 1 } } },
        { "a start before the word before moves to it",
            { timed({ { " a", 2.0, 3.0 }, { " b", 1.0, 2.5 }, { " c", 1.0, 1.5 } }) }, 10,
            { { "a", 2.0, 1.0 }, { "b", 2.0, 0.5 }, { "c", 2.0, 0 } } },
        { "a start before 0 is 0", { timed({ { " a", -1, 0.5 } }) }, 10, { { "a", 0, 0.5 } } },
        { "words from the kivo's end on are cut",
            { timed({ { " a", 9.8, 10.3 }, { " b", 10.0, 10.5 }, { " c", 10.2, 10.4 } }) }, 10, { { "a", 9.8, 0.2 } } },
        { "a duration of 0 cuts nothing", { timed({ { " a", 100, 101 } }) }, 0, { { "a", 100, 1 } } },
        { "a NaN duration cuts nothing", { timed({ { " a", 100, 101 } }) }, nan, { { "a", 100, 1 } } },
        { "segments follow one another", { { " one", 0, 1, std::nullopt }, timed({ { " two", 1, 2 } }) }, 10,
            { { "one", 0, 1 }, { "two", 1, 1 } } },
    };
    for (const auto& c : cases) {
        const auto words = WhisperWordMapper::segments(c.segments, c.duration);
        ASSERT_EQ(words.size(), c.words.size()) << c.name << ": " << show(words).toStdString();
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text) << c.name;
            EXPECT_NEAR(words[i].start, c.words[i].start, 1e-9) << c.name;
            EXPECT_NEAR(words[i].duration, c.words[i].duration, 1e-9) << c.name;
        }
    }
}

TEST(WhisperWordMapper, ControlTokenPattern)
{
    const auto& token = WhisperWordMapper::controlToken();
    EXPECT_TRUE(token.isValid());
    EXPECT_EQ(QString("a<|x|>b<|1.00|>c<||>d").remove(token), "abcd");
    // A bar inside breaks the match, as does an unfinished token.
    EXPECT_EQ(QString("<|a|b|> <|open").remove(token), "<|a|b|> <|open");
}
