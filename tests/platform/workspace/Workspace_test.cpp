// kivo-test-needs: display dbus
// A file put on the X clipboard as file managers put one, read back by another program,
// and the reveal through the file manager's bus interface, or the folder opened instead.

#include "platform/workspace/Workspace.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUrl>

namespace
{

// Another program's view of the clipboard.
QByteArray clipboardAs(const QString& target)
{
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", target, "-o" });
    if (!xclip.waitForStarted(5000))
        return "<xclip did not start>";
    // The clipboard's owner is this process: it answers from its event loop.
    kivo::test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return xclip.readAllStandardOutput();
}

// A file manager on the session bus, on a connection and thread of its own.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown() const
    {
        QMutexLocker hold(&mutex_);
        return shown_;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&)
    {
        QMutexLocker hold(&mutex_);
        shown_ << uris;
    }

private:
    mutable QMutex mutex_;
    QStringList shown_;
};

class FileManagerThread : public QThread
{
public:
    FakeFileManager* manager = nullptr;
    bool registered = false;

protected:
    void run() override
    {
        FakeFileManager fake;
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
        registered = bus.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots)
            && bus.registerService("org.freedesktop.FileManager1");
        manager = &fake;
        exec();
        manager = nullptr;
        bus.unregisterService("org.freedesktop.FileManager1");
        QDBusConnection::disconnectFromBus("fake-file-manager");
    }
};

class OpenedFolders : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

TEST(Workspace, AFileOnTheClipboardIsOfferedAsFileManagersCopyFiles)
{
    KIVO_REQUIRE_DISPLAY();
    const QString folder = kivo::test::freshFolder("copies");
    const QString file = folder + "/Demo 1.gif";
    kivo::test::put(file, "GIF89a");

    ASSERT_TRUE(platform::workspace::copyFileToClipboard(file));
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
    EXPECT_TRUE(uri.contains("Demo%201.gif"));

    const QByteArray targets = clipboardAs("TARGETS");
    EXPECT_TRUE(targets.contains("text/uri-list")) << targets.constData();
    EXPECT_TRUE(targets.contains("x-special/gnome-copied-files")) << targets.constData();
    EXPECT_EQ(clipboardAs("text/uri-list").trimmed(), uri);
    EXPECT_EQ(clipboardAs("x-special/gnome-copied-files"), "copy\n" + uri);
}

TEST(Workspace, RevealAsksTheFileManagerToShowTheFile)
{
    KIVO_REQUIRE_SESSION_BUS();
    const QString file = kivo::test::freshFolder("exports") + "/Demo 1.mp4";
    kivo::test::put(file, "x");

    FileManagerThread fileManager;
    fileManager.start();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return fileManager.manager != nullptr; }));
    ASSERT_TRUE(fileManager.registered);

    EXPECT_EQ(platform::workspace::revealInFileManager(file), platform::workspace::Revealed::inFileManager);
    EXPECT_EQ(fileManager.manager->shown(), QStringList { QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()) });

    fileManager.quit();
    fileManager.wait();
}

TEST(Workspace, WithoutAFileManagerOnTheBusTheFolderIsOpened)
{
    KIVO_REQUIRE_SESSION_BUS();
    const QString folder = kivo::test::freshFolder("exports");
    kivo::test::put(folder + "/Demo.mp4", "x");

    OpenedFolders opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    EXPECT_EQ(
        platform::workspace::revealInFileManager(folder + "/Demo.mp4"), platform::workspace::Revealed::folderOpened);
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opened.urls, QList<QUrl> { QUrl::fromLocalFile(folder) });
}

#include "Workspace_test.moc"
