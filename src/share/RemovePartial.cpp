#include "share/FrameSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ShareRender
{

void removePartial(const QString& url)
{
    if (url.isEmpty())
        return;
    QFile::remove(url);
    const QFileInfo info(url);
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        return;
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.startsWith(prefix))
            QFile::remove(folder.filePath(name));
    }
}

} // namespace ShareRender
