#include "ui/recording/qml/RecordingViews.h"

#include "design/qml/KivoDesignModule.h"
#include "platform/player/FrameItem.h"

#include <mutex>

namespace Surfaces::RecordingViews
{

QUrl url(const QString& view)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Recording/%1.qml").arg(view));
}

void prepare(QQmlEngine& engine)
{
    KivoDesignModule::prepare(engine);
    static std::once_flag registered;
    std::call_once(registered, [] { platform::player::FrameItem::registerQmlType(); });
}

} // namespace Surfaces::RecordingViews
