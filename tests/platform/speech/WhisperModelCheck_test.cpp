#include "platform/speech/WhisperEngine.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

using platform::speech::WhisperEngine;

namespace
{

QString fixture(const char* name)
{
    return QDir(kivo::test::sourceDir()).filePath(QStringLiteral("tests/platform/speech/fixtures/") + name);
}

} // namespace

// A model whose vocabulary ends before Whisper's special tokens passes every other
// check, and whisper.cpp aborts the whole program once it transcribes with it. It is
// refused before whisper.cpp ever reads it, with a sentence that says why.
TEST(WhisperModelCheck, AVocabularyWithoutRoomForTheSpecialTokensIsRefused)
{
    const QString small = fixture("whisper-small-vocab-abort.bin");
    ASSERT_TRUE(QFile::exists(small));
    const auto refused = WhisperEngine::checkModelFile(small);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message,
        QStringLiteral("The Whisper model file %1 cannot be used: its vocabulary of 12 tokens is too small to hold "
                       "Whisper's special tokens (51864 at least).")
            .arg(small));

    const QString folder = kivo::test::freshFolder("model");
    ASSERT_TRUE(QFile::copy(small, folder + u'/' + QString::fromLatin1(WhisperEngine::kModelFileName)));
    const auto loaded = WhisperEngine::load({ .modelFolder = folder });
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.contains(QStringLiteral("is too small to hold Whisper's special tokens")))
        << loaded.error().message.toStdString();
}
