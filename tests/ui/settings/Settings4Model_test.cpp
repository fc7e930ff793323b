// The settings model over a real defaults store and a real kivos folder: each setting's
// key and type, the login item, the folder summary and a folder move end to end.

#include "library/folders/KivosFolderPause.h"
#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "ui/settings/Settings4Model.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ostream>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using kivo::test::put;
using kivo::test::waitUntil;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.settings-test-%1").arg(++next);
}

// A folder of the test's own under the test's fresh home folder.
struct HomeDir {
    HomeDir()
    {
        static int next = 0;
        path_ = QDir::home().filePath(QStringLiteral("rig-%1").arg(++next));
        QDir().mkpath(path_);
    }
    ~HomeDir() { QDir(path_).removeRecursively(); }
    QString path() const { return path_; }
    QString path_;
};

struct Rig {
    Rig()
        : defaults(freshSuite())
    {
        library = QDir(home.path()).filePath(QStringLiteral("Videos/Kivo"));
        model = std::make_unique<Settings4Model>(defaults, library);
        model->loginItems.status = [this] { return status; };
        model->loginItems.change = [this](bool on) -> std::optional<QString> {
            changes.push_back(on);
            if (changeError)
                return changeError;
            status = on ? statusAfterRegister : LoginStatus::notRegistered;
            return std::nullopt;
        };
        model->recordingUnderWay = [this] { return recording; };
        model->relistLibrary = [this] { ++relists; };
    }

    bool settled()
    {
        return waitUntil([this] { return model->folderLine() != QStringLiteral("Counting kivos"); }, 20000);
    }

    HomeDir home;
    platform::Defaults defaults;
    QString library;
    std::unique_ptr<Settings4Model> model;
    LoginStatus status = LoginStatus::notRegistered;
    LoginStatus statusAfterRegister = LoginStatus::enabled;
    std::optional<QString> changeError;
    std::vector<bool> changes;
    bool recording = false;
    int relists = 0;
};

} // namespace

TEST(Settings4Model, EmptyStoreReadsEveryDefault)
{
    Rig rig;
    rig.model->refresh();
    EXPECT_TRUE(rig.model->showInMenuBar());
    EXPECT_EQ(rig.model->countdownSeconds(), 3);
    EXPECT_TRUE(rig.model->systemAudio());
    EXPECT_FALSE(rig.model->hideDesktopIcons());
    EXPECT_EQ(rig.model->quality(), RecordingQuality::high);
    EXPECT_TRUE(rig.model->keepOriginal());
    EXPECT_TRUE(rig.model->betterCaptions());
    EXPECT_FALSE(rig.model->openAtLogin());
    EXPECT_FALSE(rig.model->loginNote());
    EXPECT_EQ(rig.model->tab(), Settings4Tab::general);
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->folderLine(), Settings4Model::notThereYetSentence());
}

TEST(Settings4Model, StoredValuesOfEveryKindReadByTheirRule)
{
    struct Case {
        const char* key;
        QVariant stored;
        std::function<QVariant(const Settings4Model&)> field;
        QVariant expected;
    };
    const auto menuBar = [](const Settings4Model& m) { return QVariant(m.showInMenuBar()); };
    const auto keep = [](const Settings4Model& m) { return QVariant(m.keepOriginal()); };
    const auto better = [](const Settings4Model& m) { return QVariant(m.betterCaptions()); };
    const auto icons = [](const Settings4Model& m) { return QVariant(m.hideDesktopIcons()); };
    const auto audio = [](const Settings4Model& m) { return QVariant(m.systemAudio()); };
    const auto countdown = [](const Settings4Model& m) { return QVariant(m.countdownSeconds()); };
    const auto quality = [](const Settings4Model& m) { return QVariant(m.qualityName()); };
    const std::vector<Case> cases {
        { "kivo4.showMenuBarItem", false, menuBar, false },
        { "kivo4.showMenuBarItem", QStringLiteral("no"), menuBar, true },
        { "kivo4.showMenuBarItem", qint64(0), menuBar, false },
        { "kivo4.showMenuBarItem", qint64(7), menuBar, true },
        { "keepRaw", false, keep, false },
        { "keepRaw", QStringLiteral("false"), keep, true },
        { "captions.better.enabled", false, better, false },
        { "captions.better.enabled", QStringLiteral("off"), better, true },
        { "hideDesktopIcons", true, icons, true },
        { "hideDesktopIcons", QStringLiteral("YES"), icons, true },
        { "hideDesktopIcons", QStringLiteral("maybe"), icons, false },
        { "hideDesktopIcons", qint64(2), icons, true },
        { "systemAudio", false, audio, false },
        { "systemAudio", QStringLiteral("false"), audio, true },
        { "countdownSeconds", qint64(5), countdown, 5 },
        { "countdownSeconds", qint64(4), countdown, 3 },
        { "countdown", false, countdown, 0 },
        { "captureQuality", QStringLiteral("1080p"), quality, QStringLiteral("std") },
        { "captureMaximum", true, quality, QStringLiteral("max") },
        { "captureQuality", qint64(1080), quality, QStringLiteral("high") },
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.defaults.set(QString::fromLatin1(c.key), c.stored));
        rig.model->refresh();
        EXPECT_EQ(c.field(*rig.model), c.expected) << c.key << " = " << c.stored.toString().toStdString();
    }
}

TEST(Settings4Model, EachWriteStoresItsKeyWithItsTypeAndPublishes)
{
    Rig rig;
    rig.model->refresh();
    int menuSignals = 0;
    QObject::connect(rig.model.get(), &Settings4Model::showInMenuBarChanged, [&] { ++menuSignals; });

    rig.model->writeShowInMenuBar(false);
    EXPECT_EQ(rig.defaults.boolValue("kivo4.showMenuBarItem"), false);
    EXPECT_FALSE(rig.model->showInMenuBar());
    EXPECT_EQ(menuSignals, 1);

    rig.model->writeSystemAudio(false);
    EXPECT_EQ(rig.defaults.boolValue("systemAudio"), false);
    rig.model->writeHideDesktopIcons(true);
    EXPECT_EQ(rig.defaults.boolValue("hideDesktopIcons"), true);
    rig.model->writeKeepOriginal(false);
    EXPECT_EQ(rig.defaults.boolValue("keepRaw"), false);
    rig.model->writeBetterCaptions(false);
    EXPECT_EQ(rig.defaults.boolValue("captions.better.enabled"), false);

    rig.model->writeCountdownSeconds(5);
    EXPECT_EQ(rig.defaults.boolValue("countdown"), true);
    EXPECT_EQ(rig.defaults.integerValue("countdownSeconds"), 5);
    rig.model->writeCountdownSeconds(0);
    EXPECT_EQ(rig.defaults.boolValue("countdown"), false);
    EXPECT_EQ(rig.defaults.integerValue("countdownSeconds"), 5);
    EXPECT_EQ(rig.model->countdownSeconds(), 0);
    // A value the rule does not allow is stored and shown as what really was stored.
    rig.model->writeCountdownSeconds(7);
    EXPECT_EQ(rig.model->countdownSeconds(), 3);

    rig.model->writeQualityName(QStringLiteral("std"));
    EXPECT_EQ(rig.defaults.stringValue("captureQuality"), QStringLiteral("1080p"));
    EXPECT_EQ(rig.defaults.integerValue("captureFrameRate"), 30);
    EXPECT_EQ(rig.defaults.boolValue("captureMaximum"), false);
    rig.model->writeQualityName(QStringLiteral("max"));
    EXPECT_EQ(rig.defaults.stringValue("captureQuality"), QStringLiteral("native"));
    EXPECT_EQ(rig.defaults.integerValue("captureFrameRate"), 60);
    EXPECT_EQ(rig.defaults.boolValue("captureMaximum"), true);
    EXPECT_EQ(rig.model->quality(), RecordingQuality::maximum);

    // A second model over the same file reads back what the first wrote.
    Settings4Model again(rig.defaults, rig.library);
    again.refresh();
    EXPECT_FALSE(again.showInMenuBar());
    EXPECT_FALSE(again.systemAudio());
    EXPECT_TRUE(again.hideDesktopIcons());
    EXPECT_FALSE(again.keepOriginal());
    EXPECT_FALSE(again.betterCaptions());
    EXPECT_EQ(again.countdownSeconds(), 3);
    EXPECT_EQ(again.quality(), RecordingQuality::maximum);
}

TEST(Settings4Model, LoginItemShowsTheRealStatusAndWhyAChangeWasRefused)
{
    Rig rig;
    rig.statusAfterRegister = LoginStatus::requiresApproval;
    rig.model->setOpenAtLogin(true);
    EXPECT_FALSE(rig.model->openAtLogin());
    // No prompt waits for an answer here: a status that is not on says nothing of one.
    EXPECT_FALSE(rig.model->loginNote());

    Rig refused;
    refused.changeError = QStringLiteral("permission denied");
    {
        kivo::test::StandardErrorCapture log;
        refused.model->setOpenAtLogin(true);
        EXPECT_TRUE(log.said().contains("Kivo: login item change failed: permission denied"));
    }
    EXPECT_FALSE(refused.model->openAtLogin());
    EXPECT_EQ(refused.model->loginNoteText(),
        QStringLiteral("Your desktop would not add Kivo to your login items (permission denied). Open the desktop's "
                       "Settings › Startup Applications to change it by hand."));
    // The next showing replaces the failure by what the status says.
    refused.status = LoginStatus::notFound;
    refused.model->refresh();
    EXPECT_EQ(refused.model->loginNoteText(), Settings4Model::notFoundSentence());
    refused.status = LoginStatus::enabled;
    refused.model->refresh();
    EXPECT_TRUE(refused.model->openAtLogin());
    EXPECT_FALSE(refused.model->loginNote());

    Rig off;
    off.status = LoginStatus::enabled;
    off.model->refresh();
    off.model->setOpenAtLogin(false);
    EXPECT_FALSE(off.model->openAtLogin());
    EXPECT_EQ(off.changes, std::vector<bool> { false });
}

TEST(Settings4Model, TabsByRawValue)
{
    EXPECT_EQ(Settings4Tabs::fromRawValue(QStringLiteral("files")), Settings4Tab::files);
    EXPECT_FALSE(Settings4Tabs::fromRawValue(QStringLiteral("General")));
    EXPECT_FALSE(Settings4Tabs::fromRawValue(QString()));
    QStringList names;
    for (const Settings4Tab tab : Settings4Tabs::allCases())
        names << Settings4Tabs::rawValue(tab) + QLatin1Char('/') + Settings4Tabs::displayName(tab) + QLatin1Char('/')
                + Settings4Tabs::glyph(tab);
    EXPECT_EQ(names.join(QLatin1Char(' ')),
        QStringLiteral("general/General/gear recording/Recording/rec files/Files/folder"));
    Rig rig;
    rig.model->setTabName(QStringLiteral("Files"));
    EXPECT_EQ(rig.model->tab(), Settings4Tab::general);
    rig.model->setTabName(QStringLiteral("files"));
    EXPECT_EQ(rig.model->tab(), Settings4Tab::files);
    rig.model->refresh();
    EXPECT_EQ(rig.model->tab(), Settings4Tab::files);
}

TEST(Settings4Model, SummaryCountsKivosAsTheLibraryGroupsThem)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    // One kivo with its staged and camera movies and its sidecars, one kivo known only
    // by its staged movie, a camera movie with no kivo, a hidden file.
    put(f + "/Demo.mov", QByteArray(1000, 'a'));
    put(f + "/Demo.staged.mov", QByteArray(2000, 'b'));
    put(f + "/Demo.camera.mov", QByteArray(3000, 'c'));
    put(f + "/Demo.edits.json", QByteArray(500, 'd'));
    put(f + "/Talk.staged.mov", QByteArray(400, 'e'));
    put(f + "/Lone.camera.mov", QByteArray(100, 'f'));
    put(f + "/.hidden.mov", QByteArray(100000, 'g'));
    QDir(f).mkdir(QStringLiteral("sub"));
    put(f + "/sub/Inner.mov", QByteArray(100000, 'h'));
    EXPECT_EQ(Settings4Model::summarize(f), QStringLiteral("2 kivos · 7 KB"));

    QTemporaryDir one;
    put(one.path() + "/a.mov", QByteArray(12300000, 'a'));
    put(one.path() + "/a.staged.mov", QByteArray(10, 'a'));
    EXPECT_EQ(Settings4Model::summarize(one.path()), QStringLiteral("1 kivo · 12.3 MB"));

    QTemporaryDir empty;
    EXPECT_EQ(Settings4Model::summarize(empty.path()), QStringLiteral("0 kivos · Zero KB"));
    EXPECT_EQ(Settings4Model::summarize(empty.path() + "/gone"), Settings4Model::notThereYetSentence());
    put(empty.path() + "/file", "x");
    EXPECT_EQ(Settings4Model::summarize(empty.path() + "/file"), Settings4Model::notThereYetSentence());
}

TEST(Settings4Model, ByteAndProgressTexts)
{
    const std::vector<std::pair<qint64, const char*>> bytes { { -5, "Zero KB" }, { 0, "Zero KB" }, { 1, "1 byte" },
        { 999, "999 bytes" }, { 1000, "1 KB" }, { 12345, "12 KB" }, { 999499, "999 KB" }, { 999500, "1 MB" },
        { 12300000, "12.3 MB" }, { 3200000000, "3.2 GB" }, { 999960000, "1 GB" } };
    for (const auto& [count, text] : bytes)
        EXPECT_EQ(fileBytes(count), QString::fromUtf8(text)) << count;
    EXPECT_EQ(folderSummary(14, 3200000000), QStringLiteral("14 kivos · 3.2 GB"));
    EXPECT_EQ(moveProgressText(0, 0, QString()), QStringLiteral("Moving"));
    EXPECT_EQ(moveProgressText(2, 12, QStringLiteral("Demo.mov")), QStringLiteral("Moving 3 of 12: Demo.mov"));
    EXPECT_EQ(moveProgressText(12, 12, QString()), QStringLiteral("Moving 12 of 12: "));
}

TEST(Settings4Model, FolderMovesEndToEndAndNoRecordingStartsMeanwhile)
{
    Rig rig;
    QDir().mkpath(rig.library);
    put(rig.library + "/Demo.mov", "movie");
    put(rig.library + "/Demo.camera.mov", "camera");
    const QString destination = QDir(rig.home.path()).filePath(QStringLiteral("Elsewhere/Kivos"));
    QDir().mkpath(destination);
    QString asked;
    QString informative;
    rig.model->dialogs.chooseFolder = [&](const QString& confirm, const QString&) -> std::optional<QString> {
        asked = confirm;
        return destination;
    };
    rig.model->dialogs.confirmMove = [&](const QString& message, const QString& text) {
        asked += QLatin1Char('|') + message;
        informative = text;
        return true;
    };
    rig.model->refresh();
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->folderLine(), QStringLiteral("1 kivo · 11 bytes"));

    QStringList lines;
    QObject::connect(rig.model.get(), &Settings4Model::folderLineChanged, [&] { lines << rig.model->folderLine(); });
    rig.model->changeFolder(std::nullopt);
    EXPECT_EQ(asked, QStringLiteral("Move Kivos Here|Move your kivos to “Kivos”?"));
    EXPECT_TRUE(informative.startsWith(QStringLiteral("1 kivo · 11 bytes. They move into ")
        + StorageRoot::crumb(destination) + QStringLiteral(", and ")))
        << informative.toStdString();
    EXPECT_TRUE(rig.model->moving());

    // While the move runs, a record from the hot key or the tray is refused with a sentence.
    EXPECT_TRUE(KivosFolderPause::isPaused());
    RecordingController recorder;
    QStringList refused;
    QObject::connect(&recorder, &RecordingController::recordRefused, [&](const QString& s) { refused << s; });
    recorder.record();
    EXPECT_EQ(refused, QStringList { RecordingController::folderMovingSentence() });
    EXPECT_EQ(recorder.phase().kind(), RecordingController::Phase::Kind::idle);

    // A second change while moving does nothing.
    rig.model->changeFolder(false);
    EXPECT_FALSE(rig.model->moveNote());

    ASSERT_TRUE(waitUntil([&] { return !rig.model->moving(); }, kEventCeiling));
    EXPECT_EQ(rig.model->moveNoteText(),
        QStringLiteral("Moved. Your kivos are in ") + StorageRoot::crumb(destination)
            + QStringLiteral(", and Videos › Kivo points there."));
    EXPECT_EQ(rig.relists, 1);
    EXPECT_FALSE(KivosFolderPause::isPaused());
    EXPECT_TRUE(QFileInfo(rig.library).isSymLink());
    EXPECT_EQ(kivo::test::contents(destination + "/Demo.mov"), QByteArray("movie"));
    ASSERT_TRUE(
        waitUntil([&] { return rig.model->folderLine() == QStringLiteral("1 kivo · 11 bytes"); }, kEventCeiling));
    EXPECT_TRUE(lines.contains(QStringLiteral("Moving 1 of 2: Demo.camera.mov"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Moving 2 of 2: ")));
}

TEST(Settings4Model, ARecordingStartedDuringTheDialogsStopsTheMove)
{
    Rig rig;
    QDir().mkpath(rig.library);
    put(rig.library + "/Demo.mov", "movie");
    const QString destination = QDir(rig.home.path()).filePath(QStringLiteral("Target"));
    QDir().mkpath(destination);
    rig.model->dialogs.chooseFolder
        = [&](const QString&, const QString&) -> std::optional<QString> { return destination; };
    // The hot key starts a recording while the alert is up.
    rig.model->dialogs.confirmMove = [&](const QString&, const QString&) {
        rig.recording = true;
        return true;
    };
    rig.model->changeFolder(std::nullopt);
    EXPECT_FALSE(rig.model->moving());
    EXPECT_EQ(rig.model->moveNoteText(), Settings4Model::stopFirstSentence());
    EXPECT_FALSE(KivosFolderPause::isPaused());
    EXPECT_FALSE(QFileInfo(rig.library).isSymLink());
    EXPECT_EQ(kivo::test::contents(rig.library + "/Demo.mov"), QByteArray("movie"));
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST(Settings4Model, FolderChangeRefusalsAndCancels)
{
    Rig rig;
    QDir().mkpath(rig.library);
    int chooserShown = 0;
    std::optional<QString> pick;
    rig.model->dialogs.chooseFolder = [&](const QString&, const QString&) {
        ++chooserShown;
        return pick;
    };
    rig.model->dialogs.confirmMove = [](const QString&, const QString&) { return false; };

    rig.recording = true;
    rig.model->changeFolder(std::nullopt);
    EXPECT_EQ(rig.model->moveNoteText(), Settings4Model::stopFirstSentence());
    EXPECT_EQ(chooserShown, 0);
    rig.model->changeFolder(false);
    EXPECT_EQ(chooserShown, 1);
    EXPECT_FALSE(rig.model->moveNote());

    pick = rig.library;
    rig.model->changeFolder(false);
    EXPECT_EQ(rig.model->moveNoteText(), QStringLiteral("Your kivos are already in that folder."));

    const QString full = QDir(rig.home.path()).filePath(QStringLiteral("Full"));
    QDir().mkpath(full);
    put(full + "/other.txt", "x");
    pick = full;
    rig.model->changeFolder(false);
    EXPECT_TRUE(rig.model->moveNoteText().startsWith(QStringLiteral("That folder already has files in it.")));

    // A cancelled alert leaves everything as it was.
    pick = QDir(rig.home.path()).filePath(QStringLiteral("Empty"));
    QDir().mkpath(*pick);
    rig.model->changeFolder(false);
    EXPECT_FALSE(rig.model->moveNote());
    EXPECT_FALSE(rig.model->moving());
    EXPECT_FALSE(QFileInfo(rig.library).isSymLink());
}

TEST(Settings4Model, AnEmptyLibraryMovesWithTheShortSentence)
{
    Rig rig;
    QDir().mkpath(rig.library);
    const QString destination = QDir(rig.home.path()).filePath(QStringLiteral("New"));
    QDir().mkpath(destination);
    rig.model->dialogs.chooseFolder
        = [&](const QString&, const QString&) -> std::optional<QString> { return destination; };
    rig.model->dialogs.confirmMove = [](const QString&, const QString&) { return true; };
    rig.model->changeFolder(false);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->moving(); }, kEventCeiling));
    EXPECT_EQ(rig.model->moveNoteText(),
        QStringLiteral("Videos › Kivo points at ") + StorageRoot::crumb(destination) + QStringLiteral(" now."));
}
