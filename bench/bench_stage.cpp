// The stage's per-frame picture work on a 1920 x 1080 canvas, each beside the same
// reference in this run: one full-frame composite through QPainter (a frame laid
// over a backdrop), the least any dressed frame costs. The figures to read are the
// ratios of each case to that reference.

#include "stage/StageCompositor.h"
#include "stage/StagingEngineImages.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace
{

const QSizeF kCanvas(1920, 1080);

QImage frame()
{
    static const QImage image = [] {
        StageSpec spec;
        spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::cobalt);
        QImage f = StagingEngine::backdropImage(spec, kCanvas, std::nullopt);
        QPainter p(&f);
        for (int i = 0; i < 12; ++i)
            p.fillRect(QRectF(120 + i * 140, 200, 100, 600), QColor::fromHsv(i * 30, 200, 230));
        return f;
    }();
    return image;
}

void reference(benchmark::State& state)
{
    const QImage source = frame();
    QImage target(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::black);
        QPainter p(&target);
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void transition(benchmark::State& state)
{
    const auto kind = TransitionSpec::Kind(state.range(0));
    const QImage source = frame();
    const QImage backdrop = StagingEngine::backdropImage(StageSpec {}, kCanvas, std::nullopt);
    for (auto _ : state) {
        const QImage out
            = StageCompositor::applyTransition(EditPlan::TransitionPhase { kind, 1 }, source, kCanvas, backdrop);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetLabel(rawValue(kind).toStdString());
}

void spotlight(benchmark::State& state)
{
    const QImage source = frame();
    for (auto _ : state) {
        const QImage out = StagingEngine::spotlight(source, QPointF(700, 400), kCanvas);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void blendWithMask(benchmark::State& state)
{
    const QImage source = frame();
    const QImage backdrop = StagingEngine::backdropImage(StageSpec {}, kCanvas, std::nullopt);
    const QImage mask = StagingEngine::roundedMask(QRectF(100, 56, 1720, 968), 20, kCanvas);
    for (auto _ : state) {
        const QImage out = StagingEngine::blendWithMask(source, mask, backdrop);
        benchmark::DoNotOptimize(out.constBits());
    }
}

} // namespace

BENCHMARK(reference)->Unit(benchmark::kMillisecond);
BENCHMARK(transition)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(spotlight)->Unit(benchmark::kMillisecond);
BENCHMARK(blendWithMask)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
