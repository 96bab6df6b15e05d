// Speed of each stage and of a whole frame request, on 720 x 480 woven frames.
#include <benchmark/benchmark.h>

#include "plugin/kestrova_core.h"
#include "tests/support/frames.h"
#include "tests/support/module.h"

namespace {

using kestrova::KestrovaCore;
using testing_support::Image;

constexpr int kWidth = 720;
constexpr int kHeight = 480;

// Woven on the first call and then shared. Each benchmark first calls it while setting up, before
// its timed loop, so the weaving is not measured.
const Image& Frame() {
    static const Image image = testing_support::WovenImage(kWidth, kHeight, 7);
    return image;
}

// The constructor leaves squared thresholds and a built mark map, so the blend and paint
// benchmarks time their own call alone. dest starts as a copy of the frame and so has its size and
// row stride.
struct Stage {
    KestrovaCore core{kWidth, kHeight, kestrova::FilterParams{}};
    std::vector<uint8_t> dest = Frame().bytes;

    Stage() {
        core.SquareThresholds();
        core.BuildMarkMap(Frame().bytes.data(), Frame().row_bytes());
    }
};

// Call this after the timed loop, when the iteration count is final. One iteration handles one
// frame, so iterations per second are frames per second.
void SetFrames(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ComputeScores(benchmark::State& state) {
    Stage stage;
    for (auto _ : state)
        stage.core.ComputeScores(Frame().bytes.data(), Frame().row_bytes(),
                                 stage.core.mark_map.get());
    SetFrames(state);
}

void BM_BuildMarkMap(benchmark::State& state) {
    Stage stage;
    for (auto _ : state)
        stage.core.BuildMarkMap(Frame().bytes.data(), Frame().row_bytes());
    SetFrames(state);
}

void BM_BlendMarked(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        stage.core.BlendMarked(Frame().bytes.data(), Frame().row_bytes(), stage.dest.data(),
                               Frame().row_bytes());
        benchmark::DoNotOptimize(stage.dest.data());
    }
    SetFrames(state);
}

// Painting gets no source, only dest: the first iteration finds a copy of the frame there, later
// ones what the previous iteration left.
void BM_PaintMarks(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        stage.core.PaintMarks(stage.dest.data(), Frame().row_bytes());
        benchmark::DoNotOptimize(stage.dest.data());
    }
    SetFrames(state);
}

// Through the loaded module: fetch, copy, mark map and blend.
void BM_GetFrame(benchmark::State& state) {
    // Declared before the clip so that it is destroyed after it, since locals are destroyed in
    // reverse order.
    testing_support::LoadedModule module;
    const PClip clip = module.Kestrova(testing_support::MakeClip({Frame()}));
    for (auto _ : state)
        benchmark::DoNotOptimize(clip->GetFrame(0, &module.env));
    SetFrames(state);
}

BENCHMARK(BM_ComputeScores);
BENCHMARK(BM_BuildMarkMap);
BENCHMARK(BM_BlendMarked);
BENCHMARK(BM_PaintMarks);
BENCHMARK(BM_GetFrame);

}  // namespace

BENCHMARK_MAIN();
