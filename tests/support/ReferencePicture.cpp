#include "support/ReferencePicture.h"

#include "support/TestSupport.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace kivo::test
{

namespace
{

// Channels may differ by this much anywhere (other Qt builds round gradients and
// antialiasing a little differently)...
constexpr int kLooseChannel = 48;
// ...and by more than this on at most kShareOff of the pixels.
constexpr int kTightChannel = 6;
constexpr double kShareOff = 0.005;

const QString kStageFolder = QStringLiteral("tests/stage/references");

QString referencePath(const QString& folder, const QString& name)
{
    return kivo::test::sourceDir() + "/" + folder + "/" + name + ".png";
}

QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

::testing::AssertionResult matchesReference(const QString& name, const QImage& picture)
{
    return matchesReference(kStageFolder, name, picture);
}

::testing::AssertionResult matchesReference(const QString& folder, const QString& name, const QImage& picture)
{
    const QImage actual = argb(picture);
    const bool write = folder == kStageFolder ? qEnvironmentVariableIsSet("KIVO_WRITE_STAGE_REFERENCES")
                                              : qEnvironmentVariableIsSet("KIVO_WRITE_REFERENCES");
    auto referencePath = [&folder](const QString& n) { return ::kivo::test::referencePath(folder, n); };
    if (write) {
        if (!actual.save(referencePath(name)))
            return ::testing::AssertionFailure() << "could not write " << referencePath(name).toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected = argb(QImage(referencePath(name)));
    auto keepActual = [&] {
        const QString kept = qEnvironmentVariable("KIVO_BUILD_DIR", QDir::tempPath()) + "/"
            + (folder == kStageFolder ? QStringLiteral("stage-references") : QString(folder).replace('/', '-'));
        QDir().mkpath(kept);
        actual.save(kept + "/" + name + ".png");
        return kept.toStdString() + "/" + name.toStdString() + ".png";
    };
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no reference " << name.toStdString() << "; drawn: " << keepActual();
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << name.toStdString() << " has another size; drawn: " << keepActual();
    qsizetype off = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d = std::max({ std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x])) });
            worst = std::max(worst, d);
            off += d > kTightChannel ? 1 : 0;
        }
    }
    const qsizetype allowed = qsizetype(kShareOff * double(actual.width()) * actual.height());
    if (worst > kLooseChannel || off > allowed)
        return ::testing::AssertionFailure() << name.toStdString() << ": " << off << " pixels off, worst channel "
                                             << worst << "; drawn: " << keepActual();
    return ::testing::AssertionSuccess();
}

} // namespace kivo::test
