// Mapping an hour of 60 fps output frames back to raw time through a clip timeline, as the
// player and the share render do on every frame, against the same mapping done by scanning
// the pieces and walking the rate steps one by one. Timelines of 25, 200 and 1600 clips over
// the same recording, each with 500 sped-up skips.

#include "edit/ClipTimeline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace
{
constexpr int framesPerHour = 60 * 60 * 60;
constexpr int skipCount = 500;
constexpr double recordingSeconds = 4800;
constexpr double keptSeconds = 4200; // the clips' raw total; the edit plays for more than an hour

EditPlan makePlan(int clipCount)
{
    std::mt19937 random(clipCount);
    EditPlan plan;
    std::vector<KivoClip> clips;
    const double clipLength = keptSeconds / clipCount;
    const double gap = (recordingSeconds - keptSeconds) / clipCount;
    for (int i = 0; i < clipCount; ++i) {
        const double start = i * (clipLength + gap) + gap / 2;
        clips.push_back(KivoClip { QUuid::createUuid(), start, start + clipLength });
    }
    plan.clips = clips;
    std::uniform_real_distribution<double> jitter(0, recordingSeconds / skipCount - 1.2);
    for (int i = 0; i < skipCount; ++i) {
        const double start = i * (recordingSeconds / skipCount) + jitter(random);
        plan.skips.push_back(SkipDecision { IdleSpan { start, start + 1.0 }, false, 4 });
    }
    return plan;
}

// The mapping the straightforward way: a scan for the piece, then walks over every step.
struct LinearReference {
    const ClipTimeline& timeline;

    double walkOutput(double t) const
    {
        double out = 0;
        double mark = 0;
        for (const auto& s : timeline.rates().steps()) {
            if (s.span.start >= t)
                break;
            out += s.span.start - mark;
            mark = std::min(s.span.end, t);
            if (!s.mode.isCut())
                out += (mark - s.span.start) / s.mode.rateValue();
            if (s.span.end >= t)
                return out;
        }
        return out + (t - mark);
    }

    double walkInput(double y) const
    {
        double rawMark = 0;
        double outMark = 0;
        for (const auto& s : timeline.rates().steps()) {
            const double outStart = s.span.start - rawMark + outMark;
            if (outStart > y)
                break;
            rawMark = s.span.end;
            if (s.mode.isCut()) {
                outMark = outStart;
                continue;
            }
            const double outEnd = outStart + (s.span.end - s.span.start) / s.mode.rateValue();
            if (y <= outEnd)
                return s.span.start + s.mode.rateValue() * (y - outStart);
            outMark = outEnd;
        }
        return y - outMark + rawMark;
    }

    double raw(double y) const
    {
        const auto& pieces = timeline.pieces();
        if (pieces.empty())
            return 0;
        const double at = !std::isfinite(y) || y <= 0 ? 0 : std::min(y, pieces.back().outEnd);
        std::size_t index = pieces.size() - 1;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].outStart <= at && at < pieces[i].outEnd) {
                index = i;
                break;
            }
        }
        const auto& piece = pieces[index];
        const double r = walkInput(walkOutput(piece.rawStart) + (at - piece.outStart));
        return std::clamp(r, piece.rawStart, piece.rawEnd);
    }
};

void setLookupCounter(benchmark::State& state)
{
    state.counters["per_lookup"] = benchmark::Counter(
        double(framesPerHour) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Indexed(benchmark::State& state)
{
    const ClipTimeline timeline(makePlan(int(state.range(0))), recordingSeconds);
    if (timeline.duration() < 3600)
        state.SkipWithError("the edit is shorter than an hour");
    for (auto _ : state) {
        double sum = 0;
        for (int frame = 0; frame < framesPerHour; ++frame)
            sum += timeline.raw(frame / 60.0);
        benchmark::DoNotOptimize(sum);
    }
    setLookupCounter(state);
}

void BM_LinearReference(benchmark::State& state)
{
    const ClipTimeline timeline(makePlan(int(state.range(0))), recordingSeconds);
    const LinearReference reference { timeline };
    // Both mappings must agree before their speeds mean anything.
    for (int frame = 0; frame < framesPerHour; frame += 997) {
        if (reference.raw(frame / 60.0) != timeline.raw(frame / 60.0)) {
            state.SkipWithError("the linear reference disagrees with the timeline");
            return;
        }
    }
    for (auto _ : state) {
        double sum = 0;
        for (int frame = 0; frame < framesPerHour; ++frame)
            sum += reference.raw(frame / 60.0);
        benchmark::DoNotOptimize(sum);
    }
    setLookupCounter(state);
}

BENCHMARK(BM_Indexed)->Arg(25)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearReference)->Arg(25)->Arg(200)->Arg(1600)->Unit(benchmark::kMillisecond);

// Prints the usual table, then one line per clip count: time per lookup of both mappings,
// their ratio, and how the indexed time grew from the smallest timeline against log2 of the
// clip count.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto counter = run.counters.find("per_lookup");
            if (counter == run.counters.end())
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.rfind('/');
            const int clips = std::stoi(name.substr(slash + 1));
            const bool indexed = name.starts_with("BM_Indexed");
            (indexed ? m_indexed : m_linear)[clips] = counter->second.value;
        }
    }

    void summarize() const
    {
        if (m_indexed.empty())
            return;
        const auto& [firstClips, firstTime] = *m_indexed.begin();
        std::printf("\nClip timeline, %d output frames per run, %d skips\n", framesPerHour, skipCount);
        std::printf("%6s %14s %14s %14s %18s %14s\n", "clips", "indexed ns", "linear ns", "linear/indexed",
            "indexed growth", "log2 growth");
        for (const auto& [clips, time] : m_indexed) {
            const auto linear = m_linear.find(clips);
            const double linearNs = linear == m_linear.end() ? NAN : linear->second * 1e9;
            std::printf("%6d %14.1f %14.1f %14.1f %18.2f %14.2f\n", clips, time * 1e9, linearNs,
                linearNs / (time * 1e9), time / firstTime, std::log2(clips) / std::log2(firstClips));
        }
    }

private:
    std::map<int, double> m_indexed;
    std::map<int, double> m_linear;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarize();
    benchmark::Shutdown();
    return 0;
}
