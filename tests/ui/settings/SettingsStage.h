#pragma once
// The settings window's view in a real Qt Quick window, over a fresh defaults store, a
// stand-in caption model served from 127.0.0.1 and injected login and updater functions.

#include "captions/CaptionEngineRouter.h"
#include "captions/CaptionModelDownloader.h"
#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "ui/settings/Settings4Captions.h"
#include "ui/settings/Settings4General.h"
#include "ui/settings/Settings4Model.h"
#include "ui/settings/qml/Settings4ViewModule.h"

#include "support/LocalHttpServer.h"
#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace settings_test
{

using namespace Surfaces;
using File = CaptionModelManifest::File;

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.settings-view-test-%1").arg(++next);
}

QByteArray bytesOf(int size, int seed)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * seed + 11) & 0xff));
    return bytes;
}

// A stand-in caption model of two files served from 127.0.0.1.
struct StandInModel {
    kivo::test::LocalHttpServer server;
    QString root = kivo::test::freshFolder(QStringLiteral("CaptionModels"));
    QByteArray weights = bytesOf(300000, 31);
    QByteArray config = bytesOf(2000, 7);
    std::vector<File> files {
        { File::Source::ggmlModels, "m/weights.bin", "weights.bin", weights.size(),
            File::Check::sha256(
                QString::fromLatin1(QCryptographicHash::hash(weights, QCryptographicHash::Sha256).toHex())) },
        { File::Source::tokenizer, "config.json", "config.json", config.size(),
            File::Check::sha256(
                QString::fromLatin1(QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex())) },
    };
    std::unique_ptr<CaptionModelDownloader> downloader;

    StandInModel()
    {
        server.serve("/ggml/m/weights.bin", weights);
        server.serve("/tok/config.json", config);
        downloader = std::make_unique<CaptionModelDownloader>(
            CaptionModelStore { root, files }, std::make_shared<URLSessionCaptionTransport>(5),
            [](const QString&) -> std::expected<void, CaptionFailure::Passed> { return {}; },
            CaptionModelManifest::Bases { server.base("ggml/"), server.base("tok/") },
            [](const QString&) { return std::optional<qint64>(); },
            [](double, const platform::tasks::Cancellation& task) { return !task.isCancelled(); });
    }
};

CaptionOutcome<CaptionTrack> noEngine(const QString&, double, const platform::tasks::Cancellation&)
{
    return std::unexpected(CaptionError::denied());
}

class SettingsStage
{
public:
    explicit SettingsStage(std::optional<QString> unavailable = std::nullopt)
        : defaults(freshSuite())
        // The crumb reads HOME; a folder that is not there keeps the picture the same on
        // every machine.
        , model(defaults, QDir::homePath() + QStringLiteral("/Videos/Kivo settings view test"))
        , general(defaults, nullptr)
        , router(noEngine, noEngine, [] { return CaptionEngineKind::apple; })
        , captions(*standIn.downloader, router)
    {
        model.loginItems.status = [this] { return login; };
        model.loginItems.change = [this](bool on) -> std::optional<QString> {
            login = on ? LoginStatus::enabled : LoginStatus::notRegistered;
            return std::nullopt;
        };
        model.recordingUnderWay = [] { return false; };
        model.captionsUnavailable = [unavailable] { return unavailable; };
        model.openFolder = [this](const QString& folder) { opened << folder; };
        captions.unavailable = [unavailable] { return unavailable; };
        captions.isEnabled = [this] { return model.betterCaptions(); };
        captions.setEnabledRule = [this](bool on) { model.writeBetterCaptions(on); };
        general.version = QStringLiteral("4.1");
        general.hasController = [] { return true; };
        general.checksAutomatically = [this] { return automatic; };
        general.setChecksAutomatically = [this](bool on) { automatic = on; };
        general.checkNow = [this] { ++checks; };
        model.refresh();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return model.folderLine() != QStringLiteral("Counting kivos"); }));

        view = Settings4ViewModule::create(engine, model, general, captions, window);
        stage.show();
        EXPECT_TRUE(view);
    }

    QImage settled() { return stage.settled(); }

    QQuickItem* find(const QString& name) const { return kivo::test::ViewStage::findIn(view, name); }

    bool shown(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }

    // Clicks `item` at the fraction (fx, fy) of its size.
    void click(QQuickItem* item, double fx = 0.5, double fy = 0.5) { stage.click(item, fx, fy); }
    void click(const QString& name) { click(find(name)); }
    // Picks segment `index` of `count` in the segmented control `name`.
    void pick(const QString& name, int index, int count) { click(find(name), (index + 0.5) / count); }

    void showTab(const QString& tab)
    {
        click(find(QStringLiteral("tab.") + tab), 0.9, 0.9);
        EXPECT_EQ(model.tabName(), tab);
        QCoreApplication::processEvents();
    }

    LoginStatus login = LoginStatus::notRegistered;
    bool automatic = true;
    int checks = 0;
    QStringList opened;

    StandInModel standIn;
    platform::Defaults defaults;
    Settings4Model model;
    Settings4General general;
    CaptionEngineRouter router;
    Settings4Captions captions;
    QQmlEngine engine;
    kivo::test::ViewStage stage;
    QQuickWindow& window = stage.window;
    QQuickItem* view = nullptr;
};

} // namespace settings_test
