// kivo-test-needs: display dbus pulse
// kivo-test-timeout: 900
//
// The kivo program, as a screen reader reads it: a recording stopped with the hot key
// opens in the editor wearing the look new kivos wear; back in the library once its
// staged movie is there, and opened again from its card, it wears the same look, and
// its edits file holds that look. Once with the standard look, once with a look the
// person saved for new kivos.

#include "../capture/XScene.h"
#include "../day/DayDesk.h"
#include "KivoRunning.h"

#include "edit/KivoEdits.h"
#include "edit/LookStore.h"
#include "platform/defaults/Defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>


using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using namespace kivo::day;

namespace
{

constexpr uint kChecked = 4; // AT-SPI's state bit

struct Case {
    const char* what;
    std::optional<QJsonObject> savedNewKivoLook;
};

class KivoKeepsItsLook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        ASSERT_TRUE(a11y.connect()) << "the session's accessibility bus answers";
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
    }

    // The names of Kivo's checked controls in its main window: the look panel's switches,
    // shape and backdrop, as the person sees them.
    QStringList checkedInMainWindow() const
    {
        QStringList checked;
        bool inMain = false;
        for (const AtspiRef& app : a11y.applications())
            for (const AtspiRef& top : a11y.children(app)) {
                if (a11y.name(top) != QStringLiteral("Kivo") || !a11y.showing(top))
                    continue;
                inMain = true;
                for (const Element& e : a11y.walk(top))
                    if (e.showing && (a11y.states(e.ref) & (1u << kChecked)))
                        checked << e.name;
            }
        if (!inMain)
            return {};
        checked.sort();
        return checked;
    }

    // The look panel once the editor shows the kivo: its Camera bubble switch is there.
    QStringList lookOnceShown() const
    {
        QStringList look;
        waitUntil(
            [&] {
                if (!a11y.named(QStringLiteral("Back to Kivos"), QStringLiteral("Kivo"))
                    || !a11y.named(QStringLiteral("Save this look"), QStringLiteral("Kivo")))
                    return false;
                look = checkedInMainWindow();
                return !look.isEmpty();
            },
            kEventCeiling);
        return look;
    }

    QStringList rawMovies() const
    {
        QStringList names = QDir(folder).entryList({ "*.mov" }, QDir::Files, QDir::Name);
        names.removeIf([](const QString& n) { return n.endsWith(".staged.mov") || n.endsWith(".camera.mov"); });
        return names;
    }

    void run(const Case& c)
    {
        QDir(folder).removeRecursively();
        const QString looksFile = LookStore::defaultURL();
        QFile::remove(looksFile);
        if (c.savedNewKivoLook) {
            QDir().mkpath(QFileInfo(looksFile).path());
            kivo::test::put(looksFile,
                QJsonDocument(QJsonObject { { "version", 1 }, { "saved", QJsonArray() },
                                  { "newKivoLook", *c.savedNewKivoLook } })
                    .toJson());
        }
        const KivoLook expected = LookStore(looksFile).lookForNewKivo(false);

        capture_test::setCaptureDefaults();
        auto& d = platform::Defaults::standard();
        d.set(QStringLiteral("countdown"), false);
        d.set(QStringLiteral("kivo4.firstRun.done"), true);

        QProcess program;
        QByteArray output;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const auto cleanup = kivo::test::quitsWithTheTest(program);
        ASSERT_TRUE(kivo::test::startKivo(program, output, environment));

        // Record a second and more of the screen, then stop: the moment plays into the editor.
        ASSERT_EQ(capture_test::xdotool({ "key", "super+shift+2" }), 0);
        ASSERT_TRUE(waitUntil([&] { return rawMovies().size() == 1; }, kEventCeiling)) << output.constData();
        capture_test::spin(1500);
        ASSERT_EQ(capture_test::xdotool({ "key", "super+shift+2" }), 0);
        const QStringList atStop = lookOnceShown();
        output += program.readAll();
        ASSERT_FALSE(atStop.isEmpty()) << "the editor opens the recording: " << a11y.names().join(", ").toStdString()
                                       << "\n"
                                       << output.constData();
        EXPECT_EQ(atStop.contains(QStringLiteral("Camera bubble")), expected.cameraBubble)
            << atStop.join(", ").toStdString();

        // Back in the library once the staged movie is there, and the kivo opened again.
        const QString movie = folder + u'/' + rawMovies().front();
        const QString staged = QString(movie).replace(QStringLiteral(".mov"), QStringLiteral(".staged.mov"));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(staged); }, kEventCeiling)) << output.constData();
        ASSERT_TRUE(a11y.click(QStringLiteral("Back to Kivos"), QStringLiteral("Kivo")));
        const QString title = QFileInfo(movie).completeBaseName();
        std::optional<AtspiRef> card;
        ASSERT_TRUE(waitUntil(
            [&] {
                card = a11y.find([&](const QString& name) { return name.startsWith(title); }, QStringLiteral("Kivo"));
                return card.has_value() && !a11y.named(QStringLiteral("Back to Kivos"), QStringLiteral("Kivo"));
            },
            kEventCeiling))
            << "the library shows the kivo's card: " << a11y.names().join(", ").toStdString();
        ASSERT_TRUE(clickAt(a11y.extents(*card).center(), 1, 2));
        const QStringList reopened = lookOnceShown();
        EXPECT_EQ(reopened.join(QStringLiteral(", ")).toStdString(), atStop.join(QStringLiteral(", ")).toStdString())
            << "the kivo wears the look it was first shown with";

        // The edits file holds that look.
        const QJsonObject edits = QJsonDocument::fromJson(kivo::test::contents(KivoEdits::editsURL(movie))).object();
        ASSERT_TRUE(edits.contains(QStringLiteral("look"))) << QJsonDocument(edits).toJson().constData();
        const auto written = KivoLook::fromJSON(edits.value(QStringLiteral("look")));
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(*written == expected) << QJsonDocument(edits).toJson().constData();
    }

    Accessibility a11y;
    QString folder;
};

} // namespace

TEST_F(KivoKeepsItsLook, AStoppedKivoReopensWearingTheLookItWasFirstShownWith)
{
    const Case cases[] = {
        { "the standard look", std::nullopt },
        { "a look saved for new kivos",
            QJsonObject { { "shape", "square" }, { "backdrop", "ember" }, { "cameraBubble", true },
                { "spotlight", true }, { "keys", false }, { "padding", 0.2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
        if (HasFatalFailure())
            return;
    }
}
