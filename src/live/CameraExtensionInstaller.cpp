#include "live/CameraExtensionInstaller.h"

#include "platform/files/Files.h"
#include "platform/paths/InstallLayout.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace
{

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnitInterface = QStringLiteral("org.freedesktop.systemd1.Unit");
const QString kNoSuchUnit = QStringLiteral("org.freedesktop.systemd1.NoSuchUnit");
const QString kVersionKey = QStringLiteral("X-KivoCameraVersion");
const QString kBuildKey = QStringLiteral("X-KivoCameraBuild");

// A version file or a service file of ours is a few hundred bytes; anything larger
// is not ours and is not read.
constexpr qint64 kVersionReadCapBytes = 64 * 1024;
// Results of jobs that ended before their start call answered; a handful at most are
// in flight, so older ones are dropped.
constexpr std::size_t kEndedJobsKept = 32;

const QString kInstallingSentence = QStringLiteral("Installing Kivo Camera…");
const QString kRemovingSentence = QStringLiteral("Removing Kivo Camera…");
const QString kNotCarriedSentence
    = QStringLiteral("This build does not carry the camera extension yet, so there is nothing to install.");

// systemd's job results that mean the job did not do its work.
bool isFailedJob(const QString& result)
{
    static const QStringList failures = { QStringLiteral("canceled"), QStringLiteral("timeout"),
        QStringLiteral("failed"), QStringLiteral("dependency"), QStringLiteral("invalid"), QStringLiteral("assert"),
        QStringLiteral("unsupported"), QStringLiteral("collected"), QStringLiteral("once") };
    return failures.contains(result);
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

bool plausibleVersionWord(const QString& word)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z.+~-]{1,32}$"));
    return pattern.match(word).hasMatch();
}

QString unitText(const QString& quotedProgram, const CameraExtensionInstaller::Version& version)
{
    return QStringLiteral("[Unit]\n"
                          "Description=Kivo Camera\n"
                          "After=pipewire.service\n")
        + kVersionKey + QLatin1Char('=') + version.version + QLatin1Char('\n') + kBuildKey + QLatin1Char('=')
        + version.build
        + QStringLiteral("\n\n[Service]\n"
                         "ExecStart=")
        + quotedProgram
        + QStringLiteral("\n"
                         "Restart=on-failure\n\n"
                         "[Install]\n"
                         "WantedBy=default.target\n");
}

QString autostartText(const QString& quotedProgram, const CameraExtensionInstaller::Version& version)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kivo Camera\n"
                          "NoDisplay=true\n"
                          "Exec=")
        + quotedProgram + QLatin1Char('\n') + kVersionKey + QLatin1Char('=') + version.version + QLatin1Char('\n')
        + kBuildKey + QLatin1Char('=') + version.build + QLatin1Char('\n');
}

// What the symbolic link at `path` holds, as it stands (a namespace's link names no file).
QByteArray linkText(const QString& path)
{
    char text[256];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length > 0 && size_t(length) < sizeof text ? QByteArray(text, int(length)) : QByteArray();
}

std::optional<CameraExtensionInstaller::Version> carriedAt(const CameraExtensionInstaller::Places& places)
{
    const QFileInfo program(places.program);
    if (!program.isFile() || !program.isExecutable())
        return std::nullopt;
    return CameraExtensionInstaller::readVersion(places.versionFile);
}

// The first word of an ExecStart or Exec value, with its quoting undone: inside double
// quotes a backslash takes the next character as it is; outside them a word ends at
// blank space.
QString firstWord(const QString& value)
{
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            if (!quoted)
                break;
        } else if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            word += value.at(++i);
        } else if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                break;
        } else {
            word += c;
        }
    }
    return word;
}

// A newer camera program is kept only while it can still be started.
bool startable(const std::optional<QString>& program)
{
    if (!program)
        return false;
    const QFileInfo info(*program);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

// MARK: Standing

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::installed(
    const QString& version, const QString& build)
{
    Standing s;
    s.kind_ = Kind::installed;
    s.version_ = version;
    s.build_ = build;
    return s;
}

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::saying(Kind kind, const QString& sentence)
{
    Standing s;
    s.kind_ = kind;
    s.sentence_ = sentence;
    return s;
}

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::working(const QString& sentence)
{
    return saying(Kind::working, sentence);
}

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::needsReboot(const QString& sentence)
{
    return saying(Kind::needsReboot, sentence);
}

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::failed(const QString& sentence)
{
    return saying(Kind::failed, sentence);
}

CameraExtensionInstaller::Standing CameraExtensionInstaller::Standing::notInstalled()
{
    Standing s;
    s.kind_ = Kind::notInstalled;
    return s;
}

// MARK: Places and versions

CameraExtensionInstaller::Places CameraExtensionInstaller::Places::installed()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const platform::paths::InstallLayout layout = platform::paths::InstallLayout::current();
    return Places {
        layout.binFolder + QLatin1Char('/') + QLatin1String(kProgramName),
        layout.dataFolder + QStringLiteral("/kivo/kivo-camera.version"),
        config + QStringLiteral("/systemd/user"),
        config + QStringLiteral("/autostart"),
    };
}

std::optional<QString> CameraExtensionInstaller::bundledVersion()
{
    if (const auto carried = carriedAt(Places::installed()))
        return carried->version;
    return std::nullopt;
}

std::optional<QString> CameraExtensionInstaller::whatIsMissing(const Places& places)
{
    const QFileInfo program(places.program);
    if (!program.isFile())
        return QStringLiteral("There is no kivo-camera at %1.").arg(places.program);
    if (!program.isExecutable())
        return QStringLiteral("%1 is there but may not be run.").arg(places.program);
    if (!readVersion(places.versionFile))
        return QStringLiteral("Its version file %1 is missing or does not read.").arg(places.versionFile);
    return std::nullopt;
}

std::optional<QString> CameraExtensionInstaller::bundledBuild()
{
    if (const auto carried = carriedAt(Places::installed()))
        return carried->build;
    return std::nullopt;
}

std::optional<CameraExtensionInstaller::Version> CameraExtensionInstaller::readVersion(const QString& path)
{
    const auto bytes = platform::files::readWhole(path, kVersionReadCapBytes);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> version;
    QString build;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (!plausibleVersionWord(value))
            continue;
        if (key == QLatin1String("version") || key == kVersionKey)
            version = value;
        else if (key == QLatin1String("build") || key == kBuildKey)
            build = value;
    }
    if (!version)
        return std::nullopt;
    return Version { *version, build };
}

std::optional<QString> CameraExtensionInstaller::programIn(const QString& path)
{
    const auto bytes = platform::files::readWhole(path, kVersionReadCapBytes);
    if (!bytes)
        return std::nullopt;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        QString value;
        if (line.startsWith(QLatin1String("ExecStart="))) {
            // systemd doubles "%" and "$" to write them as they are.
            value = line.mid(10)
                        .replace(QLatin1String("%%"), QLatin1String("%"))
                        .replace(QLatin1String("$$"), QLatin1String("$"));
        } else if (line.startsWith(QLatin1String("Exec="))) {
            // A desktop entry's string value escapes its backslashes once more, and "%%"
            // is a field code's way of writing "%".
            value = line.mid(5)
                        .replace(QLatin1String("\\\\"), QLatin1String("\\"))
                        .replace(QLatin1String("%%"), QLatin1String("%"));
        } else {
            continue;
        }
        // systemd's prefixes that change how the program runs, not which.
        while (!value.isEmpty() && QStringLiteral("-@:+!").contains(value.front()))
            value.remove(0, 1);
        const QString program = firstWord(value);
        if (program.isEmpty())
            return std::nullopt;
        return program;
    }
    return std::nullopt;
}

QList<pid_t> CameraExtensionInstaller::runningCopies(const QString& program)
{
    QList<pid_t> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    if (wanted.isEmpty())
        return found;
    const QByteArray ownFiles = linkText(QStringLiteral("/proc/self/ns/mnt"));
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid <= 0)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        if (QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget() != wanted)
            continue;
        if (QFileInfo(folder).ownerId() != uint(::getuid()))
            continue;
        if (!ownFiles.isEmpty() && linkText(folder + QStringLiteral("/ns/mnt")) != ownFiles)
            continue;
        found.append(pid);
    }
    return found;
}

int CameraExtensionInstaller::compare(const Version& a, const Version& b)
{
    // Numbers compare as numbers ("0.10" after "0.9"); words as text; a missing
    // number counts as 0, so "1.2" equals "1.2.0".
    const auto word = [](const QString& left, const QString& right) {
        bool leftNumber = false;
        bool rightNumber = false;
        const qulonglong l = left.isEmpty() ? (leftNumber = true, 0) : left.toULongLong(&leftNumber);
        const qulonglong r = right.isEmpty() ? (rightNumber = true, 0) : right.toULongLong(&rightNumber);
        if (leftNumber && rightNumber)
            return l < r ? -1 : (l > r ? 1 : 0);
        const int order = QString::compare(left, right);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    };
    const QStringList left = a.version.split(QLatin1Char('.'));
    const QStringList right = b.version.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int order = word(left.value(i), right.value(i));
        if (order != 0)
            return order;
    }
    return word(a.build, b.build);
}

std::optional<QString> CameraExtensionInstaller::quotedForUnit(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || hasControlCharacter(path))
        return std::nullopt;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%')) // a specifier otherwise
            quoted += QLatin1Char('%');
        else if (c == QLatin1Char('$')) // an environment variable otherwise
            quoted += QLatin1Char('$');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

std::optional<QString> CameraExtensionInstaller::quotedForDesktopEntry(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || hasControlCharacter(path))
        return std::nullopt;
    // The argument is quoted by the Exec rules, and the whole value is then a string
    // value whose backslashes are escaped once more.
    QString argument = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            argument += QLatin1Char('\\');
        else if (c == QLatin1Char('%')) // a field code otherwise
            argument += QLatin1Char('%');
        argument += c;
    }
    argument += QLatin1Char('"');
    return argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// MARK: The installer

CameraExtensionInstaller::CameraExtensionInstaller(Places places, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , places_(std::move(places))
    , bus_(std::move(bus))
{
}

CameraExtensionInstaller::~CameraExtensionInstaller() = default;

CameraExtensionInstaller& CameraExtensionInstaller::shared()
{
    static CameraExtensionInstaller* installer = new CameraExtensionInstaller(Places::installed());
    return *installer;
}

void CameraExtensionInstaller::setStanding(const Standing& standing)
{
    if (standing == standing_)
        return;
    standing_ = standing;
    emit standingChanged();
}

CameraExtensionInstaller::Request CameraExtensionInstaller::submit(RequestKind kind)
{
    const Request request { nextRequest_++, kind };
    activeRequest_ = request.id;
    return request;
}

std::optional<CameraExtensionInstaller::Version> CameraExtensionInstaller::carried() const
{
    return carriedAt(places_);
}

QString CameraExtensionInstaller::unitPath() const
{
    return places_.unitFolder + QLatin1Char('/') + QLatin1String(kUnitName);
}

QString CameraExtensionInstaller::autostartPath() const
{
    return places_.autostartFolder + QLatin1Char('/') + QLatin1String(kAutostartName);
}

void CameraExtensionInstaller::refresh()
{
    const Request request = submit(RequestKind::refresh);
    refreshUnit(request);
}

void CameraExtensionInstaller::install()
{
    setStanding(Standing::working(kInstallingSentence));
    const Request request = submit(RequestKind::install);
    if (!carried()) {
        answer(request, Answer::notFound);
        return;
    }
    installUnit(request);
}

void CameraExtensionInstaller::remove()
{
    setStanding(Standing::working(kRemovingSentence));
    const Request request = submit(RequestKind::remove);
    removeUnit(request);
}

// Each answer is read through the kind of the request it answers, so an install that
// ends after a later removal began still reads as an install.
void CameraExtensionInstaller::answer(const Request& request, Answer answer, const QString& detail)
{
    if (activeRequest_ == request.id)
        activeRequest_ = 0;
    const bool removing = request.kind == RequestKind::remove;
    switch (answer) {
    case Answer::completed:
        if (removing) {
            setStanding(Standing::notInstalled());
        } else {
            const auto version = carried();
            setStanding(Standing::installed(
                version ? version->version : QStringLiteral("installed"), version ? version->build : QString()));
        }
        return;
    case Answer::unknownResult:
        setStanding(Standing::failed(QStringLiteral("systemd answered something this build does not know (") + detail
            + QStringLiteral("). The extension may still have worked; reopen this window to re-check.")));
        return;
    case Answer::notFound:
        setStanding(removing || request.kind == RequestKind::refresh ? Standing::notInstalled()
                                                                     : Standing::failed(kNotCarriedSentence));
        return;
    case Answer::error:
        setStanding(Standing::failed(detail));
        return;
    }
}

void CameraExtensionInstaller::foundProperties(const Request& request, std::optional<Version> entry)
{
    if (activeRequest_ == request.id)
        activeRequest_ = 0;
    if (!entry) {
        setStanding(Standing::notInstalled());
        return;
    }
    setStanding(Standing::installed(entry->version, entry->build));
}

// MARK: systemd

void CameraExtensionInstaller::callManager(const QString& method, const QList<QVariant>& args, Reply onReply)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSystemd, kManagerPath, kManager, method);
    call.setArguments(args);
    // A session without systemd must not have the bus try to start one.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, onReply = std::move(onReply)] {
        watcher->deleteLater();
        onReply(watcher->reply());
    });
}

bool CameraExtensionInstaller::systemdMissing(const QDBusMessage& reply) const
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") || !bus_.isConnected();
}

// Listens for the ends of jobs once systemd has answered a first call: a match made
// while the bus connection is still being set up is sent only much later.
void CameraExtensionInstaller::subscribe()
{
    if (subscribed_)
        return;
    subscribed_ = bus_.connect(kSystemd, kManagerPath, kManager, QStringLiteral("JobRemoved"), this,
        SLOT(jobRemoved(uint, QDBusObjectPath, QString, QString)));
    callManager(QStringLiteral("Subscribe"), {}, [](const QDBusMessage&) {});
}

void CameraExtensionInstaller::awaitJob(const QString& jobPath, std::function<void(const QString&)> onEnd)
{
    const auto ended = endedJobs_.find(jobPath);
    if (ended != endedJobs_.end()) {
        const QString result = ended->second;
        endedJobs_.erase(ended);
        onEnd(result);
        return;
    }
    awaitedJobs_[jobPath] = std::move(onEnd);
}

void CameraExtensionInstaller::jobRemoved(uint, const QDBusObjectPath& job, const QString&, const QString& result)
{
    const auto awaited = awaitedJobs_.find(job.path());
    if (awaited == awaitedJobs_.end()) {
        // The job may be ours with its start call not yet answered.
        if (endedJobs_.size() >= kEndedJobsKept)
            endedJobs_.erase(endedJobs_.begin());
        endedJobs_[job.path()] = result;
        return;
    }
    const auto onEnd = std::move(awaited->second);
    awaitedJobs_.erase(awaited);
    onEnd(result);
}

void CameraExtensionInstaller::refreshUnit(const Request& request)
{
    callManager(
        QStringLiteral("LoadUnit"), { QString::fromLatin1(kUnitName) }, [this, request](const QDBusMessage& reply) {
            if (systemdMissing(reply))
                return refreshAutostart(request);
            if (reply.type() == QDBusMessage::ErrorMessage)
                return reply.errorName() == kNoSuchUnit ? foundProperties(request, std::nullopt)
                                                        : answer(request, Answer::error, reply.errorMessage());
            const QString unit = reply.arguments().value(0).value<QDBusObjectPath>().path();
            QDBusMessage get = QDBusMessage::createMethodCall(
                kSystemd, unit, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            get << kUnitInterface;
            get.setAutoStartService(false);
            auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
                watcher->deleteLater();
                const QDBusMessage properties = watcher->reply();
                if (properties.type() == QDBusMessage::ErrorMessage)
                    return answer(request, Answer::error, properties.errorMessage());
                QVariantMap values;
                properties.arguments().value(0).value<QDBusArgument>() >> values;
                const QString loadState = values.value(QStringLiteral("LoadState")).toString();
                if (loadState == QLatin1String("not-found") || loadState.isEmpty())
                    return foundProperties(request, std::nullopt);
                const QString fragment = values.value(QStringLiteral("FragmentPath")).toString();
                const auto version = readVersion(fragment.isEmpty() ? unitPath() : fragment);
                foundProperties(request, version.value_or(Version { QStringLiteral("installed"), QString() }));
            });
        });
}

void CameraExtensionInstaller::installUnit(const Request& request)
{
    callManager(
        QStringLiteral("LoadUnit"), { QString::fromLatin1(kUnitName) }, [this, request](const QDBusMessage& reply) {
            if (systemdMissing(reply))
                return installAutostart(request);
            const auto ours = carried();
            const auto quoted = quotedForUnit(places_.program);
            if (!ours || !quoted)
                return answer(request, Answer::notFound);

            // A newer camera program installed by a newer Kivo stays; this one never
            // downgrades it, but it does replace a service whose program is gone.
            const auto present = readVersion(unitPath());
            const bool keep = present && compare(*present, *ours) > 0 && startable(programIn(unitPath()));
            const QByteArray text = unitText(*quoted, *ours).toUtf8();
            const bool rewrite
                = !keep && platform::files::readWhole(unitPath(), kVersionReadCapBytes).value_or(QByteArray()) != text;
            if (rewrite) {
                if (const auto made = platform::files::makeFolder(places_.unitFolder); !made)
                    return answer(request, Answer::error, made.error().message);
                if (const auto written = platform::files::writeAtomically(unitPath(), text); !written)
                    return answer(request, Answer::error, written.error().message);
            }
            const Version installedVersion = keep ? *present : *ours;
            subscribe();
            callManager(
                QStringLiteral("Reload"), {}, [this, request, rewrite, installedVersion](const QDBusMessage& reloaded) {
                    if (reloaded.type() == QDBusMessage::ErrorMessage)
                        return answer(request, Answer::error, reloaded.errorMessage());
                    callManager(QStringLiteral("EnableUnitFiles"),
                        { QStringList { QString::fromLatin1(kUnitName) }, false, true },
                        [this, request, rewrite, installedVersion](const QDBusMessage& enabled) {
                            if (enabled.type() == QDBusMessage::ErrorMessage)
                                return answer(request, Answer::error, enabled.errorMessage());
                            // A rewritten service runs the new program: a running old one restarts.
                            const QString start = rewrite ? QStringLiteral("RestartUnit") : QStringLiteral("StartUnit");
                            callManager(start, { QString::fromLatin1(kUnitName), QStringLiteral("replace") },
                                [this, request, installedVersion](const QDBusMessage& started) {
                                    if (started.type() == QDBusMessage::ErrorMessage)
                                        return answer(request, Answer::error, started.errorMessage());
                                    const QString job = started.arguments().value(0).value<QDBusObjectPath>().path();
                                    awaitJob(job, [this, request, installedVersion](const QString& result) {
                                        if (result == QLatin1String("done")) {
                                            if (activeRequest_ == request.id)
                                                activeRequest_ = 0;
                                            setStanding(
                                                Standing::installed(installedVersion.version, installedVersion.build));
                                        } else if (isFailedJob(result)) {
                                            answer(request, Answer::error,
                                                QStringLiteral(
                                                    "Kivo Camera did not start: systemd ended its start with “")
                                                    + result
                                                    + QStringLiteral("”. See journalctl --user -u kivo-camera."));
                                        } else {
                                            answer(request, Answer::unknownResult, result);
                                        }
                                    });
                                });
                        });
                });
        });
}

void CameraExtensionInstaller::removeUnit(const Request& request)
{
    callManager(
        QStringLiteral("LoadUnit"), { QString::fromLatin1(kUnitName) }, [this, request](const QDBusMessage& reply) {
            if (systemdMissing(reply))
                return removeAutostart(request);
            subscribe();
            const auto forget = [this, request] {
                const bool hadFile = QFileInfo::exists(unitPath());
                callManager(QStringLiteral("DisableUnitFiles"),
                    { QStringList { QString::fromLatin1(kUnitName) }, false },
                    [this, request, hadFile](const QDBusMessage& disabled) {
                        // Disabling a service whose file is gone already fails harmlessly.
                        if (disabled.type() == QDBusMessage::ErrorMessage && hadFile)
                            return answer(request, Answer::error, disabled.errorMessage());
                        if (hadFile)
                            if (const auto removed = platform::files::removeFile(unitPath()); !removed)
                                return answer(request, Answer::error, removed.error().message);
                        callManager(
                            QStringLiteral("Reload"), {}, [this, request, hadFile](const QDBusMessage& reloaded) {
                                if (reloaded.type() == QDBusMessage::ErrorMessage)
                                    return answer(request, Answer::error, reloaded.errorMessage());
                                answer(request, hadFile ? Answer::completed : Answer::notFound);
                            });
                    });
            };
            callManager(QStringLiteral("StopUnit"), { QString::fromLatin1(kUnitName), QStringLiteral("replace") },
                [this, request, forget](const QDBusMessage& stopped) {
                    if (stopped.type() == QDBusMessage::ErrorMessage)
                        return stopped.errorName() == kNoSuchUnit
                            ? forget()
                            : answer(request, Answer::error, stopped.errorMessage());
                    const QString job = stopped.arguments().value(0).value<QDBusObjectPath>().path();
                    awaitJob(job, [this, request, forget](const QString& result) {
                        if (result == QLatin1String("done"))
                            return forget();
                        if (isFailedJob(result))
                            return answer(request, Answer::error,
                                QStringLiteral("Kivo Camera did not stop: systemd ended its stop with “") + result
                                    + QStringLiteral("”. See journalctl --user -u kivo-camera."));
                        answer(request, Answer::unknownResult, result);
                    });
                });
        });
}

// MARK: Without systemd

void CameraExtensionInstaller::refreshAutostart(const Request& request)
{
    if (!QFileInfo::exists(autostartPath()))
        return foundProperties(request, std::nullopt);
    foundProperties(request, readVersion(autostartPath()).value_or(Version { QStringLiteral("installed"), QString() }));
}

void CameraExtensionInstaller::installAutostart(const Request& request)
{
    const auto ours = carried();
    const auto quoted = quotedForDesktopEntry(places_.program);
    if (!ours || !quoted)
        return answer(request, Answer::notFound);
    const auto present = readVersion(autostartPath());
    if (present && compare(*present, *ours) > 0 && startable(programIn(autostartPath()))) {
        if (activeRequest_ == request.id)
            activeRequest_ = 0;
        return setStanding(Standing::installed(present->version, present->build));
    }
    if (const auto made = platform::files::makeFolder(places_.autostartFolder); !made)
        return answer(request, Answer::error, made.error().message);
    if (const auto written = platform::files::writeAtomically(autostartPath(), autostartText(*quoted, *ours).toUtf8());
        !written)
        return answer(request, Answer::error, written.error().message);
    if (runningCopies(places_.program).isEmpty() && !QProcess::startDetached(places_.program, {}))
        return answer(request, Answer::error,
            QStringLiteral("Kivo Camera is set to start with your session but did not start now: ") + places_.program
                + QStringLiteral(" could not be run."));
    answer(request, Answer::completed);
}

void CameraExtensionInstaller::removeAutostart(const Request& request)
{
    const bool hadFile = QFileInfo::exists(autostartPath());
    if (hadFile)
        if (const auto removed = platform::files::removeFile(autostartPath()); !removed)
            return answer(request, Answer::error, removed.error().message);
    for (const pid_t pid : runningCopies(places_.program))
        ::kill(pid, SIGTERM);
    answer(request, hadFile ? Answer::completed : Answer::notFound);
}
