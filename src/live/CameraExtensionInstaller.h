#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include <sys/types.h>

// The one object through which Kivo installs, inspects and removes the camera program
// kivo-camera: a user service of systemd (through its manager on the session bus), or,
// where the session has no systemd, an XDG autostart entry and a started process.
// `standing` says what is known about it; the go-live entry and the camera setup read it.
//
// A main-thread object: every call and every answer runs on the thread that owns it.
class CameraExtensionInstaller : public QObject
{
    Q_OBJECT

public:
    // What the camera program and Kivo agree on to find each other.
    static constexpr const char* kUnitName = "kivo-camera.service";
    static constexpr const char* kProgramName = "kivo-camera";
    static constexpr const char* kAutostartName = "kivo-camera.desktop";

    class Standing
    {
    public:
        enum class Kind { installed = 1, working, needsReboot, failed, unknown, notInstalled };

        Standing() = default;
        static Standing installed(const QString& version, const QString& build);
        static Standing working(const QString& sentence);
        static Standing needsReboot(const QString& sentence);
        static Standing failed(const QString& sentence);
        static Standing unknown() { return {}; }
        static Standing notInstalled();

        Kind kind() const { return kind_; }
        QString version() const { return version_; }
        QString build() const { return build_; }
        QString sentence() const { return sentence_; }
        bool operator==(const Standing&) const = default;

    private:
        static Standing saying(Kind kind, const QString& sentence);

        Kind kind_ = Kind::unknown;
        QString version_;
        QString build_;
        QString sentence_;
    };

    // Where the camera program lies and where its service is written. `installed()` is
    // the prefix Kivo was installed into (the running kivo's own when it is an installed
    // one, at any prefix; otherwise the one it was built for) and the person's own
    // configuration folders: a copy of Kivo run from a build folder still points the
    // service at the installed program, never at itself.
    struct Places {
        QString program; // absolute path of the installed kivo-camera
        QString versionFile; // its version and build, one "key=value" a line
        QString unitFolder; // systemd user units
        QString autostartFolder; // XDG autostart entries
        static Places installed();
    };

    // The version and build of a camera program, as its version file or a written
    // service file says them.
    struct Version {
        QString version;
        QString build;
        bool operator==(const Version&) const = default;
    };

    explicit CameraExtensionInstaller(
        Places places, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~CameraExtensionInstaller() override;

    // The installer of the running Kivo, made on first use on the main thread.
    static CameraExtensionInstaller& shared();

    Standing standing() const { return standing_; }

    // Asks what is installed; `standing` changes only when the answer comes.
    void refresh();
    // Installs and starts the camera program; replaces an older installed version, or a
    // newer one whose program is gone.
    void install();
    // Stops and removes it.
    void remove();

    // The version and build of the camera program installed beside Kivo, or nothing
    // when this Kivo carries none.
    static std::optional<QString> bundledVersion();
    static std::optional<QString> bundledBuild();
    // What of the camera program installed beside Kivo is missing, and where it was
    // looked for, as a sentence; nothing when this Kivo carries it.
    static std::optional<QString> whatIsMissing(const Places& places = Places::installed());

    // Reads a version file or a written service file: nothing when it is missing,
    // unreadable, or holds no plausible version.
    static std::optional<Version> readVersion(const QString& path);
    // The program a written service file (its ExecStart) or autostart entry (its Exec)
    // starts, unquoted: nothing when the file is missing, unreadable or names none.
    static std::optional<QString> programIn(const QString& path);
    // Processes of this user that run `program` as this process sees the files. A copy in
    // another mount namespace (a sandbox, a container, another tree mounted over the same
    // place) runs another file of that name for someone else's session, and is not ours
    // to count as running or to stop.
    static QList<pid_t> runningCopies(const QString& program);
    // Orders two versions by their dotted numbers, then by build; -1, 0 or 1.
    static int compare(const Version& a, const Version& b);
    // `path` as one argument of a unit's ExecStart: absolute, double-quoted, with the
    // characters systemd would read as escapes or specifiers escaped. Nothing for a path
    // that is not absolute or holds a control character.
    static std::optional<QString> quotedForUnit(const QString& path);
    // The same for the Exec key of a desktop entry.
    static std::optional<QString> quotedForDesktopEntry(const QString& path);

    // The request last submitted and not yet answered, 0 when none.
    quint64 activeRequest() const { return activeRequest_; }

signals:
    void standingChanged();

private slots:
    void jobRemoved(uint id, const QDBusObjectPath& job, const QString& unit, const QString& result);

private:
    enum class RequestKind { refresh = 1, install, remove };
    struct Request {
        quint64 id = 0;
        RequestKind kind = RequestKind::refresh;
    };
    // How one request ends, applied through its own kind.
    enum class Answer { completed = 1, unknownResult, notFound, error };

    void setStanding(const Standing& standing);
    Request submit(RequestKind kind);
    void answer(const Request& request, Answer answer, const QString& detail = {});
    void foundProperties(const Request& request, std::optional<Version> entry);
    std::optional<Version> carried() const;
    QString unitPath() const;
    QString autostartPath() const;

    using Reply = std::function<void(const QDBusMessage&)>;
    void callManager(const QString& method, const QList<QVariant>& args, Reply onReply);
    void subscribe();
    void awaitJob(const QString& jobPath, std::function<void(const QString& result)> onEnd);
    bool systemdMissing(const QDBusMessage& reply) const;

    void refreshUnit(const Request& request);
    void installUnit(const Request& request);
    void removeUnit(const Request& request);
    void refreshAutostart(const Request& request);
    void installAutostart(const Request& request);
    void removeAutostart(const Request& request);

    Places places_;
    QDBusConnection bus_;
    Standing standing_;
    quint64 activeRequest_ = 0;
    quint64 nextRequest_ = 1;
    bool subscribed_ = false;
    // Jobs awaited, and the results of jobs that ended before their path was known.
    std::map<QString, std::function<void(const QString&)>> awaitedJobs_;
    std::map<QString, QString> endedJobs_;
};
