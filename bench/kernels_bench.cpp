// Time per frame of each stage at each kernel level, and of whole frames, as
// a multiple of one hot memcpy of the same frame measured in the same run
// (x_memcpy), printed at the end as a table per level (bench/stage_table.h). The frames are woven
// by ffmpeg as the benchmark material is: testsrc2 (flat bars, a few moving objects; about 3 %
// selected) and mandelpan (motion over fine texture; about a fifth selected).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/hot_memcpy.h"
#include "bench/stage_table.h"
#include "core/kestrova_core.h"
#include "tests/support/frames.h"
#include "tests/support/module.h"

namespace {

using kestrova::CpuLevel;
using Clock = std::chrono::steady_clock;

struct Material {
    std::string name;  // e.g. "sd-woven"
    int width;
    int height;
    std::vector<uint8_t> frame;  // packed YUY2 rows, 2 * width bytes each
};

// Interlaced frame 8 of an ffmpeg source woven top field first into packed YUY2.
std::vector<uint8_t> WovenFrame(const std::string& source, int width, int height) {
    const std::string command =
        "ffmpeg -v error -f lavfi -i '" + source +
        "' -vf tinterlace=mode=interleave_top,format=yuyv422 -frames:v 9 -f rawvideo -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run ffmpeg");
    const size_t frame_bytes = size_t(2 * width) * size_t(height);
    std::vector<uint8_t> frame(frame_bytes);
    size_t frames = 0;
    while (std::fread(frame.data(), 1, frame_bytes, pipe.get()) == frame_bytes)
        ++frames;
    if (frames != 9) throw std::runtime_error("ffmpeg did not make the frames: " + command);
    return frame;
}

const std::vector<Material>& Materials() {
    static const std::vector<Material> materials = [] {
        std::vector<Material> out;
        for (const auto& [size, width, height] :
             {std::tuple{"sd", 720, 480}, std::tuple{"hd", 1920, 1080}}) {
            const std::string geometry =
                "size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=60000/1001";
            out.push_back({std::string(size) + "-woven", width, height,
                           WovenFrame("testsrc2=" + geometry, width, height)});
            out.push_back({std::string(size) + "-dense", width, height,
                           WovenFrame("mandelbrot=" + geometry + ",scroll=horizontal=0.0056", width,
                                      height)});
        }
        return out;
    }();
    return materials;
}

// Frame bytes from a 64-byte boundary, where the host's frames start, so
// that the stages' vectors fall as they do on its frames.
class AlignedFrame {
  public:
    explicit AlignedFrame(const std::vector<uint8_t>& bytes) : storage_(bytes.size() + kAlignment) {
        std::memcpy(data(), bytes.data(), bytes.size());
    }
    uint8_t* data() {
        const size_t misaligned = reinterpret_cast<uintptr_t>(storage_.data()) % kAlignment;
        return storage_.data() + (kAlignment - misaligned) % kAlignment;
    }

  private:
    static constexpr size_t kAlignment = 64;
    std::vector<uint8_t> storage_;
};

double MemcpySeconds(const Material& material) {
    return bench_support::HotMemcpySeconds(material.frame.size());
}

// Each iteration's mean time as a multiple of one memcpy of the frame, and
// the share of macropixels the frame selects.
void Report(benchmark::State& state, double seconds, double memcpy_seconds,
            const kestrova::KestrovaCore* core) {
    state.counters["x_memcpy"] = seconds / double(state.iterations()) / memcpy_seconds;
    if (!core) return;
    long selected = 0;
    for (int y = 0; y < core->geometry.height; ++y)
        for (int x = 0; x < core->geometry.mask_pitch; ++x)
            selected += (core->mark_map.marks(y)[x] & kestrova::MARK_REPAIR) != 0;
    state.counters["selected_%"] =
        100.0 * double(selected) / double(core->geometry.mask_pitch * core->geometry.height);
}

// Runs `step` on a core of the material's geometry at `level`, timing only
// the step; `prepare`, run before each step, is not timed.
template <class Prepare, class Step>
void TimeStep(benchmark::State& state, const Material& material, CpuLevel level,
              const kestrova::FilterParams& params, Prepare prepare, Step step) {
    kestrova::KestrovaCore core(material.width, material.height, params, level);
    AlignedFrame source_frame(material.frame), dest(material.frame);
    const uint8_t* source = source_frame.data();
    const ptrdiff_t stride = 2 * material.width;
    core.FilterFrame(source, stride, dest.data(), stride);
    const double memcpy_seconds = MemcpySeconds(material);
    double seconds = 0;
    for (auto _ : state) {
        prepare(core);
        const auto start = Clock::now();
        step(core, source, stride, dest.data());
        benchmark::DoNotOptimize(dest.data());
        const double iteration = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(iteration);
        seconds += iteration;
    }
    core.FilterFrame(source, stride, dest.data(), stride);
    Report(state, seconds, memcpy_seconds, &core);
}

void RegisterLevel(const Material& material, CpuLevel level) {
    const std::string suffix =
        std::string("/") + kestrova::CpuLevelName(level) + "/" + material.name;
    const auto nothing = [](kestrova::KestrovaCore&) {};
    const auto add = [&](const std::string& name, auto prepare, auto step,
                         kestrova::FilterParams params = {}) {
        benchmark::RegisterBenchmark(
            (name + suffix).c_str(),
            [&material, level, params, prepare, step](benchmark::State& s) {
                TimeStep(s, material, level, params, prepare, step);
            })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    };
    if (level == CpuLevel::kPlain)
        add("memcpy", nothing,
            [](kestrova::KestrovaCore& core, const uint8_t* source, ptrdiff_t stride,
               uint8_t* dest) {
                std::memcpy(dest, source, size_t(stride) * size_t(core.geometry.height));
            });
    add("scores", nothing,
        [](kestrova::KestrovaCore& core, const uint8_t* source, ptrdiff_t stride, uint8_t*) {
            core.mark_map.ComputeScores(source, stride);
        });
    // The steps after scoring work in place, so each starts from fresh scores.
    add(
        "select",
        [&material](kestrova::KestrovaCore& core) {
            core.mark_map.ComputeScores(material.frame.data(), 2 * material.width);
        },
        [](kestrova::KestrovaCore& core, const uint8_t*, ptrdiff_t, uint8_t*) {
            core.mark_map.SelectRegions();
        });
    add("blend", nothing,
        [](kestrova::KestrovaCore& core, const uint8_t* source, ptrdiff_t stride, uint8_t* dest) {
            kestrova::BlendMarked(core.output_kernels, core.mark_map.mark_rows(),
                                  core.geometry.row_bytes, source, stride, dest, stride);
        });
    add("paint", nothing,
        [](kestrova::KestrovaCore& core, const uint8_t* source, ptrdiff_t stride, uint8_t* dest) {
            kestrova::PaintMarks(core.output_kernels, core.mark_map.mark_rows(),
                                 core.geometry.row_bytes, source, stride, dest, stride);
        });
    add("frame", nothing,
        [](kestrova::KestrovaCore& core, const uint8_t* source, ptrdiff_t stride, uint8_t* dest) {
            core.FilterFrame(source, stride, dest, stride);
        });
}

// A whole frame request through the loaded module, as a frame server makes
// it: the host's new frame, the mark map and the output, at the level the
// module picks for this CPU.
void GetFrame(benchmark::State& state, const Material& material) {
    testing_support::LoadedModule module;
    testing_support::Image image = testing_support::MakeImage(material.width, material.height);
    image.bytes = material.frame;
    const PClip clip = module.Kestrova(testing_support::MakeClip({image}));
    const double memcpy_seconds = MemcpySeconds(material);
    const auto start = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(clip->GetFrame(0, &module.env));
    Report(state, std::chrono::duration<double>(Clock::now() - start).count(), memcpy_seconds,
           nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Material& material : Materials())
        for (const CpuLevel level : kestrova::kCpuLadder)
            if (level <= kestrova::DetectCpuLevel()) RegisterLevel(material, level);
    for (const Material& material : Materials())
        benchmark::RegisterBenchmark(("get_frame/module/" + material.name).c_str(),
                                     [&material](benchmark::State& s) { GetFrame(s, material); })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    bench_support::StageTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTables();
    benchmark::Shutdown();
}
