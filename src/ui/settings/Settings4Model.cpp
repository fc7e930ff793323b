#include "ui/settings/Settings4Model.h"

#include "capture/CaptureDefaults.h"
#include "library/KivoSidecars.h"
#include "library/KivoStore.h"
#include "library/KivosFolderMove.h"
#include "library/folders/KivosFolderPause.h"
#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/text/CNumber.h"
#include "recording/RecordingController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Surfaces
{

namespace Settings4Tabs
{

const std::array<Settings4Tab, 3>& allCases()
{
    static const std::array<Settings4Tab, 3> cases { Settings4Tab::general, Settings4Tab::recording,
        Settings4Tab::files };
    return cases;
}

QString rawValue(Settings4Tab tab)
{
    switch (tab) {
    case Settings4Tab::general:
        return QStringLiteral("general");
    case Settings4Tab::recording:
        return QStringLiteral("recording");
    case Settings4Tab::files:
        return QStringLiteral("files");
    }
    return {};
}

std::optional<Settings4Tab> fromRawValue(const QString& raw)
{
    for (const Settings4Tab tab : allCases())
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString displayName(Settings4Tab tab)
{
    switch (tab) {
    case Settings4Tab::general:
        return QStringLiteral("General");
    case Settings4Tab::recording:
        return QStringLiteral("Recording");
    case Settings4Tab::files:
        return QStringLiteral("Files");
    }
    return {};
}

QString glyph(Settings4Tab tab)
{
    switch (tab) {
    case Settings4Tab::general:
        return QStringLiteral("gear");
    case Settings4Tab::recording:
        return QStringLiteral("rec");
    case Settings4Tab::files:
        return QStringLiteral("folder");
    }
    return {};
}

} // namespace Settings4Tabs

namespace
{

// Read as a Boolean: a stored Boolean, or a number 0 or 1; anything else is no answer.
std::optional<bool> asBoolean(const platform::Defaults& defaults, const QString& key)
{
    const auto value = defaults.object(key);
    if (!value)
        return std::nullopt;
    if (value->typeId() == QMetaType::Bool)
        return value->toBool();
    if (const auto number = defaults.integerValue(key); number && (*number == 0 || *number == 1))
        return *number == 1;
    return std::nullopt;
}

// The store's own Boolean conversion, false when missing: a number is true when it is
// not zero, a text when it reads yes or true or a number other than zero.
bool storeBoolean(const platform::Defaults& defaults, const QString& key)
{
    const auto value = defaults.object(key);
    if (!value)
        return false;
    switch (value->typeId()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return value->toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value->toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && number != 0;
    }
    default:
        return false;
    }
}

const QString kShowMenuBarKey = QStringLiteral("kivo4.showMenuBarItem");
const QString kSystemAudioKey = QStringLiteral("systemAudio");
const QString kHideDesktopIconsKey = QStringLiteral("hideDesktopIcons");
const QString kKeepRawKey = QStringLiteral("keepRaw");
const QString kBetterCaptionsKey = QStringLiteral("captions.better.enabled");

// The machine Whisper needs: x86-64 with AVX2 and FMA, or aarch64.
bool processorCanRunWhisper()
{
#if defined(__aarch64__)
    return true;
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// Runs `work` on the main thread, unless the model is gone by then.
template <typename F> void onMain(QPointer<Settings4Model> model, F work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, work = std::move(work)]() mutable {
            if (model)
                work(*model);
        },
        Qt::QueuedConnection);
}

} // namespace

QString fileBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = { "KB", "MB", "GB", "TB", "PB", "EB" };
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // Rounding may carry a value into the next unit (999.96 KB reads 1 MB).
    while (unit < 5 && std::round(value * (unit == 0 ? 1 : 10)) / (unit == 0 ? 1 : 10) >= 1000) {
        value /= 1000.0;
        ++unit;
    }
    QString number = unit == 0 ? QString::number(qlonglong(std::llround(value))) : CNumber::fixed(value, 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString folderSummary(qint64 kivos, qint64 bytes)
{
    return QString::number(kivos) + (kivos == 1 ? QStringLiteral(" kivo") : QStringLiteral(" kivos"))
        + QStringLiteral(" · ") + fileBytes(bytes);
}

QString moveProgressText(int done, int total, const QString& name)
{
    if (total <= 0)
        return QStringLiteral("Moving");
    return QStringLiteral("Moving ") + QString::number(std::min(done + 1, total)) + QStringLiteral(" of ")
        + QString::number(total) + QStringLiteral(": ") + name;
}

const QString& Settings4Model::notFoundSentence()
{
    static const QString sentence
        = QStringLiteral("Your desktop cannot find this copy of Kivo. Install Kivo, then try again.");
    return sentence;
}

const QString& Settings4Model::notThereYetSentence()
{
    static const QString sentence = QStringLiteral("The folder is not there yet. Kivo makes it with your first kivo.");
    return sentence;
}

const QString& Settings4Model::stopFirstSentence()
{
    static const QString sentence
        = QStringLiteral("Stop the kivo first. The folder moves when nothing is being recorded into it.");
    return sentence;
}

Settings4Model::Settings4Model(platform::Defaults& defaults, const QString& kivosFolder, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , kivosFolder_(kivosFolder)
{
    loginItems.status = [] { return LoginStatus::notRegistered; };
    loginItems.change = [](bool) -> std::optional<QString> { return QStringLiteral("no login item service"); };
    recordingUnderWay
        = [] { return RecordingController::shared().phase().kind() != RecordingController::Phase::Kind::idle; };
    captionsUnavailable = []() -> std::optional<QString> {
        if (processorCanRunWhisper())
            return std::nullopt;
        return QStringLiteral("Better captions need a computer whose processor has AVX2 and FMA. On this computer, "
                              "captions use the system recognizer.");
    };
    relistLibrary = [] { KivoStore::shared().refresh(); };
    // The folder itself opens in the file manager, through the desktop's handler (never a shell).
    openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

Settings4Model::~Settings4Model() = default;

Settings4Model& Settings4Model::shared()
{
    static Settings4Model* model
        = new Settings4Model(platform::Defaults::standard(), RecordingController::kivosFolder());
    return *model;
}

void Settings4Model::setTab(Settings4Tab tab)
{
    if (tab_ == tab)
        return;
    tab_ = tab;
    emit tabChanged();
}

void Settings4Model::setTabName(const QString& raw)
{
    if (const auto tab = Settings4Tabs::fromRawValue(raw))
        setTab(*tab);
}

QString Settings4Model::captionsUnavailableText() const
{
    return captionsUnavailable ? captionsUnavailable().value_or(QString()) : QString();
}

QString Settings4Model::folderCrumb() const
{
    const QString real = QFileInfo(kivosFolder_).canonicalFilePath();
    return StorageRoot::crumb(real.isEmpty() ? kivosFolder_ : real);
}

LoginStatus Settings4Model::currentLoginStatus() const
{
    return loginItems.status ? loginItems.status() : LoginStatus::notRegistered;
}

std::optional<QString> Settings4Model::noteFor(LoginStatus status)
{
    switch (status) {
    case LoginStatus::notFound:
        return notFoundSentence();
    default:
        return std::nullopt;
    }
}

void Settings4Model::refresh()
{
    setShowInMenuBar(asBoolean(defaults_, kShowMenuBarKey).value_or(true));
    setCountdownSecondsValue(RecordingController::countdownSeconds(defaults_));
    setSystemAudio(CaptureDefaults::wants(CaptureDefaults::Key::systemAudio, defaults_));
    setHideDesktopIcons(storeBoolean(defaults_, kHideDesktopIconsKey));
    setQuality(CaptureDefaults::recordingQuality(defaults_));
    setKeepOriginal(asBoolean(defaults_, kKeepRawKey).value_or(true));
    setBetterCaptions(asBoolean(defaults_, kBetterCaptionsKey).value_or(true));
    const LoginStatus status = currentLoginStatus();
    setOpenAtLoginValue(status == LoginStatus::enabled);
    setLoginNote(noteFor(status));
    countKivos();
}

void Settings4Model::setOpenAtLogin(bool on)
{
    const std::optional<QString> error
        = loginItems.change ? loginItems.change(on) : std::optional<QString>(QStringLiteral("no login item service"));
    if (!error) {
        setLoginNote(noteFor(currentLoginStatus()));
    } else {
        setLoginNote(QStringLiteral("Your desktop would not ")
            + (on ? QStringLiteral("add Kivo to") : QStringLiteral("remove Kivo from"))
            + QStringLiteral(" your login items (") + *error
            + QStringLiteral("). Open the desktop's Settings › Startup Applications to change it by hand."));
        platform::log::write(QStringLiteral("Kivo: login item change failed: ") + *error);
    }
    setOpenAtLoginValue(currentLoginStatus() == LoginStatus::enabled);
}

void Settings4Model::writeShowInMenuBar(bool on)
{
    defaults_.set(kShowMenuBarKey, on);
    setShowInMenuBar(on);
}

void Settings4Model::writeCountdownSeconds(int seconds)
{
    RecordingController::setCountdownSeconds(seconds, defaults_);
    setCountdownSecondsValue(RecordingController::countdownSeconds(defaults_));
}

void Settings4Model::writeSystemAudio(bool on)
{
    defaults_.set(kSystemAudioKey, on);
    setSystemAudio(on);
}

void Settings4Model::writeHideDesktopIcons(bool on)
{
    defaults_.set(kHideDesktopIconsKey, on);
    setHideDesktopIcons(on);
}

void Settings4Model::writeQuality(RecordingQuality quality)
{
    CaptureDefaults::setRecordingQuality(quality, defaults_);
    setQuality(quality);
}

void Settings4Model::writeQualityName(const QString& raw)
{
    if (const auto quality = RecordingQuality::fromRawValue(raw))
        writeQuality(*quality);
}

void Settings4Model::writeKeepOriginal(bool on)
{
    defaults_.set(kKeepRawKey, on);
    setKeepOriginal(on);
}

void Settings4Model::writeBetterCaptions(bool on)
{
    defaults_.set(kBetterCaptionsKey, on);
    setBetterCaptions(on);
}

QString Settings4Model::summarize(const QString& folder)
{
    const QFileInfo info(folder);
    QDir dir(folder);
    if (!info.isDir() || !info.isReadable() || !dir.isReadable())
        return notThereYetSentence();
    const QFileInfoList items = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // An unreadable folder lists as empty; tell it apart from an empty one.
    if (items.isEmpty() && !QDir(folder).exists())
        return notThereYetSentence();
    qint64 bytes = 0;
    QSet<QString> kivos;
    for (const QFileInfo& item : items) {
        if (item.isFile())
            bytes += std::max<qint64>(item.size(), 0);
        // A kivo is one base name with a raw or staged movie: its staged and camera
        // movies are parts of it, not kivos of their own.
        if (const auto movie = KivoSidecars::movie(item.fileName()); movie && movie->role != KivoSidecars::Role::camera)
            kivos.insert(movie->base);
    }
    return folderSummary(kivos.size(), bytes);
}

void Settings4Model::countKivos()
{
    const QString folder = kivosFolder_;
    const QPointer<Settings4Model> self(this);
    QThreadPool::globalInstance()->start(
        [self, folder] {
            const QString line = summarize(folder);
            onMain(self, [line](Settings4Model& model) { model.setFolderLine(line); });
        },
        -1);
}

void Settings4Model::changeFolder(std::optional<bool> recording)
{
    const bool underWay = recording.has_value() ? *recording : (recordingUnderWay && recordingUnderWay());
    if (moving_)
        return;
    setMoveNote(std::nullopt);
    if (underWay) {
        setMoveNote(stopFirstSentence());
        return;
    }
    if (!dialogs.chooseFolder)
        return;
    const auto chosen = dialogs.chooseFolder(QStringLiteral("Move Kivos Here"),
        QStringLiteral("Pick an empty folder. Your kivos move into it, and Videos › Kivo points there."));
    if (!chosen || chosen->isEmpty())
        return;
    const QString destination = *chosen;
    if (const auto refusal = KivosFolderRelocation::refusal(kivosFolder_, destination)) {
        setMoveNote(*refusal);
        return;
    }
    const QString message = QStringLiteral("Move your kivos to “") + QFileInfo(QDir::cleanPath(destination)).fileName()
        + QStringLiteral("”?");
    const QString informative = folderLine_ + QStringLiteral(". They move into ") + StorageRoot::crumb(destination)
        + QStringLiteral(", and Videos › Kivo keeps pointing at them. On another disk this copies first, so it can "
                         "take a while.");
    if (!dialogs.confirmMove || !dialogs.confirmMove(message, informative))
        return;
    // From here no recording may start into the folder: the hold closes the gate the
    // recording controller checks, and a recording started while the dialogs were up
    // (hot key, tray) is caught by asking once more with the gate closed.
    auto hold = std::make_shared<KivosFolderPause::Hold>();
    if (recordingUnderWay && recordingUnderWay()) {
        setMoveNote(stopFirstSentence());
        return;
    }
    runMove(destination, std::move(hold));
}

void Settings4Model::runMove(const QString& destination, std::shared_ptr<void> hold)
{
    setMoving(true);
    const QString library = kivosFolder_;
    const QPointer<Settings4Model> self(this);
    QThreadPool::globalInstance()->start(
        [self, library, destination, hold]() mutable {
            const auto moved
                = KivosFolderRelocation::move(library, destination, [self](int done, int total, const QString& name) {
                      const QString text = moveProgressText(done, total, name);
                      onMain(self, [text](Settings4Model& model) { model.setFolderLine(text); });
                  });
            // The hold goes with the answer: the folder is free again the moment the move is
            // reported done, not whenever this pool thread lets go of its task.
            onMain(self, [moved, destination, hold = std::move(hold)](Settings4Model& model) mutable {
                hold.reset();
                model.setMoving(false);
                if (!moved) {
                    model.setMoveNote(moved.error().sentence);
                } else {
                    const QString crumb = StorageRoot::crumb(destination);
                    model.setMoveNote(*moved > 0
                            ? QStringLiteral("Moved. Your kivos are in ") + crumb
                                + QStringLiteral(", and Videos › Kivo points there.")
                            : QStringLiteral("Videos › Kivo points at ") + crumb + QStringLiteral(" now."));
                    if (model.relistLibrary)
                        model.relistLibrary();
                }
                model.countKivos();
                emit model.moveFinished();
            });
        },
        1);
}

void Settings4Model::showFolder()
{
    if (openFolder)
        openFolder(kivosFolder_);
}

#define KIVO_SETTER(name, member, type, signal)                                                                        \
    void Settings4Model::name(type value)                                                                              \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }

KIVO_SETTER(setOpenAtLoginValue, openAtLogin_, bool, openAtLoginChanged)
KIVO_SETTER(setShowInMenuBar, showInMenuBar_, bool, showInMenuBarChanged)
KIVO_SETTER(setCountdownSecondsValue, countdownSeconds_, int, countdownSecondsChanged)
KIVO_SETTER(setSystemAudio, systemAudio_, bool, systemAudioChanged)
KIVO_SETTER(setHideDesktopIcons, hideDesktopIcons_, bool, hideDesktopIconsChanged)
KIVO_SETTER(setQuality, quality_, RecordingQuality, qualityChanged)
KIVO_SETTER(setKeepOriginal, keepOriginal_, bool, keepOriginalChanged)
KIVO_SETTER(setBetterCaptions, betterCaptions_, bool, betterCaptionsChanged)
KIVO_SETTER(setFolderLine, folderLine_, const QString&, folderLineChanged)
KIVO_SETTER(setMoving, moving_, bool, movingChanged)
KIVO_SETTER(setMoveNote, moveNote_, const std::optional<QString>&, moveNoteChanged)
KIVO_SETTER(setLoginNote, loginNote_, const std::optional<QString>&, loginNoteChanged)

#undef KIVO_SETTER

} // namespace Surfaces
