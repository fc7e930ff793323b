#include "ui/main-window/MainWindow4Model.h"

#include "platform/log/Log.h"

#include <QFileInfo>

namespace Surfaces
{

namespace
{

MainWindow4Model* installed = nullptr;

} // namespace

MainWindow4Model& MainWindow4Model::shared()
{
    if (installed)
        return *installed;
    static MainWindow4Model builtIn;
    return builtIn;
}

void MainWindow4Model::setShared(MainWindow4Model* model)
{
    installed = model;
}

MainWindow4Model::MainWindow4Model(const QString& looksURL)
    : looksURL_(looksURL.isEmpty() ? LookStore::defaultURL() : looksURL)
{
}

MainWindow4Model::~MainWindow4Model()
{
    if (installed == this)
        installed = nullptr;
}

QFuture<void> MainWindow4Model::openFromStop(const QString& movieURL)
{
    // The editor comes with the main window; until then the kivo stays in the library.
    platform::log::write(QStringLiteral("Kivo: no editor to open %1 in yet.").arg(QFileInfo(movieURL).fileName()));
    return QtFuture::makeReadyFuture();
}

std::shared_ptr<StagedMoment::Playback> MainWindow4Model::stagedPlayback(const QString&)
{
    return nullptr;
}

void MainWindow4Model::handOver(double) { }

LookStore& MainWindow4Model::looks()
{
    if (!looks_)
        looks_ = std::make_unique<LookStore>(looksURL_);
    return *looks_;
}

} // namespace Surfaces
