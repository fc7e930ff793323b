#include "platform/workspace/Workspace.h"

#include "platform/log/Log.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace platform::workspace
{

bool copyFileToClipboard(const QString& path)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({ url });
    data->setData(QStringLiteral("x-special/gnome-copied-files"), QByteArray("copy\n") + url.toEncoded());
    data->setText(QFileInfo(path).absoluteFilePath());
    clipboard->clear();
    clipboard->setMimeData(data);
    return true;
}

Revealed revealInFileManager(const QString& path, std::chrono::milliseconds wait)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        call << QStringList { QString::fromUtf8(QUrl::fromLocalFile(absolute).toEncoded()) } << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, int(wait.count()));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Revealed::inFileManager;
        platform::log::write(QStringLiteral("Kivo: no file manager showed %1 (%2); opening its folder instead.")
                                 .arg(absolute, reply.errorMessage()));
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath())))
        return Revealed::folderOpened;
    return Revealed::nothing;
}

} // namespace platform::workspace
