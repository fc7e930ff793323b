// The automatic edit of long recordings: 60 pointer samples a second, 50 clicks
// and 33 key presses a minute (an hour: 216,000 samples, 3,000 clicks, 2,000
// keys), the person working in bursts with rests between them. Run for 15, 30
// and 60 minutes so the time per sample shows whether the cost stays linear in
// the track's length. The reference is one plain pass over the same samples
// (the path length), measured in the same run.

#include "capture/CursorSmoother.h"
#include "edit/AutoEdit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace
{

constexpr int kSamplesPerMinute = 60 * 60;
constexpr int kClicksPerHour = 3000;
constexpr int kKeysPerHour = 2000;

struct Recording {
    CursorTrack track;
    std::vector<KeyEvent> keys;
    double duration = 0;
};

Recording makeRecording(int minutes)
{
    std::mt19937 random(minutes);
    Recording r;
    r.track.displayWidth = 2560;
    r.track.displayHeight = 1440;
    r.track.scale = 2;
    const qint64 samples = qint64(minutes) * kSamplesPerMinute;
    r.duration = minutes * 60.0;

    // Bursts of 2 to 10 s of movement between rests of 1 to 20 s.
    std::uniform_real_distribution<double> burst(2, 10), rest(1, 20), step(-40, 40), unit(0, 1);
    double x = 1280, y = 720;
    double phaseEnds = burst(random);
    bool moving = true;
    r.track.samples.reserve(size_t(samples));
    for (qint64 i = 0; i < samples; ++i) {
        const qint64 t = i * 1000 / 60;
        if (double(t) / 1000 > phaseEnds) {
            moving = !moving;
            phaseEnds += moving ? burst(random) : rest(random);
        }
        if (moving) {
            x = std::clamp(x + step(random), 0.0, 2560.0);
            y = std::clamp(y + step(random), 0.0, 1440.0);
        }
        r.track.samples.push_back({ t, std::round(x * 10) / 10, std::round(y * 10) / 10, 0 });
    }

    const auto pick = [&](qint64 count) {
        std::vector<qint64> indexes;
        for (qint64 k = 0; k < count; ++k)
            indexes.push_back(qint64(unit(random) * double(samples - 1)));
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    };
    for (qint64 i : pick(qint64(kClicksPerHour) * minutes / 60)) {
        const auto& s = r.track.samples[size_t(i)];
        r.track.clicks.push_back({ s.t, s.x, s.y });
    }
    for (qint64 i : pick(qint64(kKeysPerHour) * minutes / 60))
        r.keys.push_back({ r.track.samples[size_t(i)].t, QStringLiteral("⌘S") });
    return r;
}

const Recording& recording(int minutes)
{
    static std::map<int, Recording> made;
    auto found = made.find(minutes);
    if (found == made.end())
        found = made.emplace(minutes, makeRecording(minutes)).first;
    return found->second;
}

void countPerSample(benchmark::State& state, const Recording& r)
{
    const double samples = double(r.track.samples.size());
    state.counters["samples"] = samples;
    // Seconds per sample, shown by the reporter in its own time unit.
    state.counters["per_sample"]
        = benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole automatic edit as the after-stop flow runs it: the performance
// built from the tracks, then the edit made from it.
void BM_AutoEditFromTracks(benchmark::State& state)
{
    const Recording& r = recording(int(state.range(0)));
    std::size_t zooms = 0, skips = 0;
    for (auto _ : state) {
        const AutoEdit::Performance p(r.track, r.keys, {}, r.duration);
        const auto result = AutoEdit::make(p);
        zooms = result.zooms.size();
        skips = result.skips.size();
        benchmark::DoNotOptimize(result);
    }
    countPerSample(state, r);
    state.counters["zooms"] = double(zooms);
    state.counters["skips"] = double(skips);
}

// Only the edit, from a performance built once.
void BM_AutoEditMake(benchmark::State& state)
{
    const Recording& r = recording(int(state.range(0)));
    const AutoEdit::Performance p(r.track, r.keys, {}, r.duration);
    for (auto _ : state)
        benchmark::DoNotOptimize(AutoEdit::make(p));
    countPerSample(state, r);
}

// The smoothed cursor path the stage builds once per kivo from the same track.
void BM_CursorSmoother(benchmark::State& state)
{
    const Recording& r = recording(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CursorSmoother(r.track));
    countPerSample(state, r);
}

// Reference: one pass over the samples adding up the path length.
void BM_ReferencePass(benchmark::State& state)
{
    const Recording& r = recording(int(state.range(0)));
    for (auto _ : state) {
        double length = 0;
        const auto& s = r.track.samples;
        for (size_t i = 1; i < s.size(); ++i)
            length += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
        benchmark::DoNotOptimize(length);
    }
    countPerSample(state, r);
}

} // namespace

BENCHMARK(BM_ReferencePass)->Arg(15)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoEditFromTracks)->Arg(15)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoEditMake)->Arg(15)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorSmoother)->Arg(15)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
