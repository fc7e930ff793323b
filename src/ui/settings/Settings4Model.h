#pragma once

#include "capture/RecordingQuality.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace platform
{
class Defaults;
}

namespace Surfaces
{

// The settings window's tabs, in the order the bar shows them.
enum class Settings4Tab { general, recording, files };

namespace Settings4Tabs
{
const std::array<Settings4Tab, 3>& allCases();
QString rawValue(Settings4Tab tab);
// Exactly the raw values, case-sensitive; none for any other text.
std::optional<Settings4Tab> fromRawValue(const QString& raw);
QString displayName(Settings4Tab tab);
// The design kit's glyph name.
QString glyph(Settings4Tab tab);
} // namespace Settings4Tabs

// The login item as the desktop keeps it: the autostart entry of the installed Kivo.
enum class LoginStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

struct LoginItems {
    std::function<LoginStatus()> status;
    // Adds (true) or removes (false) the entry; the error's description on failure.
    std::function<std::optional<QString>(bool on)> change;
};

// "N kivos · 12.3 MB": the count and the byte total in decimal file units.
QString folderSummary(qint64 kivos, qint64 bytes);
// Decimal byte counts as a file browser writes them ("Zero KB", "512 bytes", "12 KB", "12.3 MB").
QString fileBytes(qint64 bytes);
// The text of one progress report of a folder move.
QString moveProgressText(int done, int total, const QString& name);

// The one object behind the settings window: every setting it shows, read from the
// typed defaults store and written back by each setting's own rule, the login item, the
// kivos folder's summary line and the move of the kivos folder. Main thread only.
class Settings4Model : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tab READ tabName WRITE setTabName NOTIFY tabChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(QString loginNote READ loginNoteText NOTIFY loginNoteChanged)
    Q_PROPERTY(bool showInMenuBar READ showInMenuBar WRITE writeShowInMenuBar NOTIFY showInMenuBarChanged)
    Q_PROPERTY(int countdownSeconds READ countdownSeconds WRITE writeCountdownSeconds NOTIFY countdownSecondsChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio WRITE writeSystemAudio NOTIFY systemAudioChanged)
    Q_PROPERTY(bool hideDesktopIcons READ hideDesktopIcons WRITE writeHideDesktopIcons NOTIFY hideDesktopIconsChanged)
    Q_PROPERTY(QString quality READ qualityName WRITE writeQualityName NOTIFY qualityChanged)
    Q_PROPERTY(bool keepOriginal READ keepOriginal WRITE writeKeepOriginal NOTIFY keepOriginalChanged)
    Q_PROPERTY(bool betterCaptions READ betterCaptions WRITE writeBetterCaptions NOTIFY betterCaptionsChanged)
    Q_PROPERTY(QString folderLine READ folderLine NOTIFY folderLineChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
    Q_PROPERTY(QString moveNote READ moveNoteText NOTIFY moveNoteChanged)
    Q_PROPERTY(QString kivosFolder READ kivosFolder CONSTANT)
    Q_PROPERTY(QString folderCrumb READ folderCrumb NOTIFY folderLineChanged)
    Q_PROPERTY(QString captionsUnavailable READ captionsUnavailableText CONSTANT)

public:
    // Sentences shown by the model.
    static const QString& notFoundSentence();
    static const QString& notThereYetSentence();
    static const QString& stopFirstSentence();

    // What changeFolder asks of the person; a test or the app's window puts these in.
    struct Dialogs {
        // The chosen folder, or none when cancelled.
        std::function<std::optional<QString>(const QString& confirm, const QString& message)> chooseFolder;
        // True when the person answered "Move".
        std::function<bool(const QString& message, const QString& informative)> confirmMove;
    };

    Settings4Model(platform::Defaults& defaults, const QString& kivosFolder, QObject* parent = nullptr);
    ~Settings4Model() override;

    // Over the standard store and the recording controller's kivos folder; made on first use.
    static Settings4Model& shared();

    platform::Defaults& defaults() const { return defaults_; }
    QString kivosFolder() const { return kivosFolder_; }

    LoginItems loginItems;
    Dialogs dialogs;
    // Whether a recording is under way, asked when changeFolder gets no answer; by default
    // the recording controller's phase is anything but idle.
    std::function<bool()> recordingUnderWay;
    // Why the better captions cannot run here, or none.
    std::function<std::optional<QString>()> captionsUnavailable;
    // Re-lists the library after a move; by default the library store's refresh.
    std::function<void()> relistLibrary;

    Settings4Tab tab() const { return tab_; }
    void setTab(Settings4Tab tab);
    QString tabName() const { return Settings4Tabs::rawValue(tab_); }
    void setTabName(const QString& raw);

    bool openAtLogin() const { return openAtLogin_; }
    const std::optional<QString>& loginNote() const { return loginNote_; }
    QString loginNoteText() const { return loginNote_.value_or(QString()); }
    bool showInMenuBar() const { return showInMenuBar_; }
    int countdownSeconds() const { return countdownSeconds_; }
    bool systemAudio() const { return systemAudio_; }
    bool hideDesktopIcons() const { return hideDesktopIcons_; }
    RecordingQuality quality() const { return quality_; }
    QString qualityName() const { return quality_.rawValue(); }
    bool keepOriginal() const { return keepOriginal_; }
    bool betterCaptions() const { return betterCaptions_; }
    QString folderLine() const { return folderLine_; }
    bool moving() const { return moving_; }
    const std::optional<QString>& moveNote() const { return moveNote_; }
    QString moveNoteText() const { return moveNote_.value_or(QString()); }
    QString captionsUnavailableText() const;
    // Where the kivos really are (links resolved), as crumbs below the home folder.
    QString folderCrumb() const;

    // Re-reads every setting; run on each showing of the window.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setOpenAtLogin(bool on);

    // The write rules: store the value where it lives, then publish it.
    void writeShowInMenuBar(bool on);
    void writeCountdownSeconds(int seconds);
    void writeSystemAudio(bool on);
    void writeHideDesktopIcons(bool on);
    void writeQuality(RecordingQuality quality);
    void writeQualityName(const QString& raw);
    void writeKeepOriginal(bool on);
    void writeBetterCaptions(bool on);

    // Recounts the kivos folder off the main thread; folderLine follows.
    Q_INVOKABLE void countKivos();
    // The summary of `folder`, on the calling thread: kivos as the library groups them
    // (one per base name with a raw or staged movie), bytes of every visible item.
    static QString summarize(const QString& folder);

    // The whole folder-change dialogue; `recording` none asks the recording controller.
    void changeFolder(std::optional<bool> recording);
    Q_INVOKABLE void changeFolder() { changeFolder(std::nullopt); }
    // Opens the kivos folder in the person's file manager.
    Q_INVOKABLE void showFolder();
    std::function<void(const QString& folder)> openFolder;

signals:
    void tabChanged();
    void openAtLoginChanged();
    void loginNoteChanged();
    void showInMenuBarChanged();
    void countdownSecondsChanged();
    void systemAudioChanged();
    void hideDesktopIconsChanged();
    void qualityChanged();
    void keepOriginalChanged();
    void betterCaptionsChanged();
    void folderLineChanged();
    void movingChanged();
    void moveNoteChanged();
    // A move has ended (after moving went false and moveNote was set).
    void moveFinished();

private:
    void setOpenAtLoginValue(bool on);
    void setLoginNote(const std::optional<QString>& note);
    void setShowInMenuBar(bool on);
    void setCountdownSecondsValue(int seconds);
    void setSystemAudio(bool on);
    void setHideDesktopIcons(bool on);
    void setQuality(RecordingQuality quality);
    void setKeepOriginal(bool on);
    void setBetterCaptions(bool on);
    void setFolderLine(const QString& line);
    void setMoving(bool on);
    void setMoveNote(const std::optional<QString>& note);
    LoginStatus currentLoginStatus() const;
    static std::optional<QString> noteFor(LoginStatus status);
    void runMove(const QString& destination, std::shared_ptr<void> hold);

    platform::Defaults& defaults_;
    const QString kivosFolder_;
    Settings4Tab tab_ = Settings4Tab::general;
    bool openAtLogin_ = false;
    std::optional<QString> loginNote_;
    bool showInMenuBar_ = true;
    int countdownSeconds_ = 3;
    bool systemAudio_ = true;
    bool hideDesktopIcons_ = false;
    RecordingQuality quality_ = RecordingQuality::high;
    bool keepOriginal_ = true;
    bool betterCaptions_ = true;
    QString folderLine_ = QStringLiteral("Counting kivos");
    bool moving_ = false;
    std::optional<QString> moveNote_;
};

} // namespace Surfaces
