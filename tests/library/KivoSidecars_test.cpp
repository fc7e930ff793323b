#include "library/KivoSidecars.h"

#include "edit/KivoEdits.h"
#include "support/TestSupport.h"

#include <QUuid>

TEST(KivoSidecars, RecognisesMoviesAndPartialNames)
{
    using Role = KivoSidecars::Role;
    const struct {
        const char* name;
        std::optional<Role> role;
        const char* base;
    } movies[] = {
        { "Talk.mov", Role::raw, "Talk" },
        { "Talk.STAGED.mov", Role::staged, "Talk" },
        { "talk.Camera.mov", Role::camera, "talk" },
        { "staged.mov", Role::raw, "staged" }, // too short to carry the ending
        { "x.staged.mov", Role::staged, "x" },
        { "clip.MOV", std::nullopt, "" },
        { "Talk.reframe.mp4", std::nullopt, "" },
        { ".mov", std::nullopt, "" },
    };
    for (const auto& m : movies) {
        const auto movie = KivoSidecars::movie(QString::fromUtf8(m.name));
        ASSERT_EQ(movie.has_value(), m.role.has_value()) << m.name;
        if (movie) {
            EXPECT_EQ(movie->role, *m.role) << m.name;
            EXPECT_EQ(movie->base, QString::fromUtf8(m.base)) << m.name;
        }
    }
    EXPECT_EQ(KivoSidecars::partial("Talk.mov.partial-1A2B3C4D"), KivoSidecars::Partial::partial);
    EXPECT_EQ(KivoSidecars::partial("Talk.mov.partial-replaced-1a2b3c4d"), KivoSidecars::Partial::parked);
    EXPECT_EQ(KivoSidecars::partial("partial-1A2B3C4D"), KivoSidecars::Partial::none);
}

TEST(KivoSidecars, FindsTheVoiceoversTheEditsNameThatExist)
{
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Talk.mov";
    EXPECT_TRUE(KivoSidecars::voiceoverURLs("Talk", folder).isEmpty());

    KivoEdits edits;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QUuid id = QUuid::createUuid();
        files.append(Voiceover::fileName(movie, id, "m4a"));
        edits.voiceovers.append(Voiceover { id, double(i), 1.0, files.last(), 0 });
    }
    // A name that leaves the kivo's own naming is never looked at, even when it exists.
    edits.voiceovers.append(Voiceover { QUuid::createUuid(), 5, 1, "Other.mov", 0 });
    kivo::test::put(folder + "/Other.mov", "movie");
    ASSERT_TRUE(edits.write(movie, KivoEdits::thisKivo()));
    kivo::test::put(folder + u'/' + files[0], "a");
    kivo::test::put(folder + u'/' + files[2], "c");
    EXPECT_EQ(KivoSidecars::voiceoverURLs("Talk", folder),
        (QStringList { folder + u'/' + files[0], folder + u'/' + files[2] }));

    // An edits file of a newer format gives none.
    kivo::test::put(folder + "/Talk.edits.json", "{\"version\": 99}");
    EXPECT_TRUE(KivoSidecars::voiceoverURLs("Talk", folder).isEmpty());
}
