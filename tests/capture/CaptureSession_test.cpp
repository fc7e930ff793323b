#include "capture/CaptureSession.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstdlib>
#include <ctime>

using kivo::test::contents;

namespace
{

// Sets the process time zone for one test and puts the old one back.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const char* zone)
        : had_(std::getenv("TZ") != nullptr)
        , old_(had_ ? std::getenv("TZ") : "")
    {
        set(zone);
    }
    ~TimeZoneScope()
    {
        if (had_)
            set(old_.c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }
    static void set(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

private:
    bool had_;
    std::string old_;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

TEST(KivoFilename, LocalTimeInTheFixedPatternWhateverTheLocale)
{
    // A locale with its own digits must not leak into file names.
    const QLocale oldLocale;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    TimeZoneScope scope("UTC");

    const struct {
        const char* zone;
        QDateTime now;
        const char* name;
    } cases[] = {
        { "UTC", utc(2026, 12, 13, 5, 25, 33), "Kivo 2026-12-13 at 05.25.33.mov" },
        { "Europe/Berlin", utc(2027, 1, 2, 8, 5, 7), "Kivo 2027-01-02 at 09.05.07.mov" },
        { "America/New_York", utc(2026, 12, 26, 5, 5, 7), "Kivo 2026-12-26 at 00.05.07.mov" },
        { "America/New_York", utc(2026, 7, 4, 16, 0, 0), "Kivo 2026-07-04 at 12.00.00.mov" }, // summer time
        { "Asia/Kolkata", utc(2026, 12, 31, 18, 45, 0), "Kivo 2027-01-01 at 00.15.00.mov" },
        { "Pacific/Chatham", utc(2026, 12, 13, 10, 14, 59), "Kivo 2026-12-13 at 23.59.59.mov" },
        { "Asia/Tokyo", utc(2027, 2, 28, 15, 0, 0), "Kivo 2027-03-01 at 00.00.00.mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZoneScope::set(c.zone);
        EXPECT_EQ(CaptureSession::kivoFilename(c.now), QString::fromLatin1(c.name));
        // The same instant given in another zone names the same file.
        EXPECT_EQ(CaptureSession::kivoFilename(c.now.toOffsetFromUtc(-11 * 3600)), QString::fromLatin1(c.name));
    }
    QLocale::setDefault(oldLocale);
}

TEST(MovieFile, MakesTheFolderAndAnEmptyMovieFile)
{
    TimeZoneScope scope("UTC");
    const QString folder = kivo::test::freshFolder() + "/Videos/Kivo/new";
    const auto movie = CaptureSession::makeMovieFile(folder, utc(2026, 12, 13, 5, 25, 33));
    ASSERT_TRUE(movie) << movie.error().message.toStdString();
    EXPECT_EQ(*movie, folder + "/Kivo 2026-12-13 at 05.25.33.mov");
    EXPECT_EQ(contents(*movie), QByteArray());
}

TEST(MovieFile, RecordingsStartedInTheSameSecondGetTheirOwnFiles)
{
    TimeZoneScope scope("UTC");
    const QString folder = kivo::test::freshFolder();
    const QDateTime now = utc(2026, 12, 13, 5, 25, 33);

    // An earlier kivo of that second, already holding its movie.
    const QString earlier = folder + "/Kivo 2026-12-13 at 05.25.33.mov";
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier movie");
    }

    const auto second = CaptureSession::makeMovieFile(folder, now);
    const auto third = CaptureSession::makeMovieFile(folder, now);
    const auto later = CaptureSession::makeMovieFile(folder, now.addSecs(1));
    ASSERT_TRUE(second && third && later);
    EXPECT_EQ(*second, folder + "/Kivo 2026-12-13 at 05.25.33 2.mov");
    EXPECT_EQ(*third, folder + "/Kivo 2026-12-13 at 05.25.33 3.mov");
    EXPECT_EQ(*later, folder + "/Kivo 2026-12-13 at 05.25.34.mov");
    EXPECT_EQ(contents(earlier), "earlier movie");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST(MovieFile, RefusedFolderFailsWithTheFileSystemError)
{
    const QString base = kivo::test::freshFolder();
    const QDateTime now = utc(2026, 12, 13, 5, 25, 33);
    {
        platform::files::FailWrites fail(base, EACCES);
        const auto movie = CaptureSession::makeMovieFile(base + "/Kivos", now);
        ASSERT_FALSE(movie);
        EXPECT_EQ(movie.error().code, EACCES);
    }
    EXPECT_FALSE(QFileInfo::exists(base + "/Kivos"));

    // A file where the folder should be: nothing is made and the file stays.
    QFile blocker(base + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    EXPECT_FALSE(CaptureSession::makeMovieFile(base + "/file", now));
    EXPECT_FALSE(CaptureSession::makeMovieFile(base + "/file/inner", now));
    EXPECT_EQ(contents(base + "/file"), "x");
}

TEST(CaptureOutcome, CarriesTheRecordingAndTheFailureOfItsKind)
{
    const RawKivo kivo { "/k/Kivo.mov", 2.5, CursorTrack::deviceTrack(640, 480) };
    const auto cut = CaptureSession::Outcome::cut(kivo);
    const auto early = CaptureSession::Outcome::endedEarly(kivo, KivoFailure::diskFull(2.5));
    const auto never = CaptureSession::Outcome::never(KivoFailure::subjectGone());

    EXPECT_EQ(cut.kind(), CaptureSession::Outcome::Kind::cut);
    EXPECT_EQ(cut.kivo(), kivo);
    EXPECT_FALSE(cut.failure());
    EXPECT_EQ(early.kivo(), kivo);
    EXPECT_EQ(early.failure(), KivoFailure::diskFull(2.5));
    EXPECT_FALSE(never.kivo());
    EXPECT_EQ(never.failure(), KivoFailure::subjectGone());
    EXPECT_NE(cut, early);
}
