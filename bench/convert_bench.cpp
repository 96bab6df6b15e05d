// Time per frame of each conversion at each kernel level, as a multiple of
// one hot memcpy of the packed YUY2 frame measured in the same run
// (x_memcpy), for 720x480 and 1920x1080. Beside them, a separate pass that
// counts the changed macropixels, which the way back saves.
//
// The kernels do the same work whatever the bytes are, so the frames are
// random; the filtered frame differs from the source in 5 % of its
// macropixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/hot_memcpy.h"
#include "convert/frames.h"

namespace {

using convert::Chroma;
using kestrova::CpuLevel;
using Clock = std::chrono::steady_clock;

struct Frames {
    convert::PlanarFormat format;
    std::vector<uint8_t> planar;    // the source, laid out as in a YUV4MPEG2 frame
    std::vector<uint8_t> source;    // packed (and widened) YUY2, 2 * width bytes per row
    std::vector<uint8_t> filtered;  // the source with some macropixels changed

    ptrdiff_t pitch() const { return 2 * ptrdiff_t{format.width}; }
};

Frames MakeFrames(int32_t width, int32_t height, Chroma chroma) {
    Frames frames{{width, height, chroma}, {}, {}, {}};
    std::mt19937 random(height);
    frames.planar.resize(frames.format.frame_bytes());
    for (uint8_t& byte : frames.planar)
        byte = uint8_t(random());
    frames.source.resize(size_t(frames.pitch()) * size_t(height));
    convert::PackFrame(convert::ConvertKernelsFor(CpuLevel::kPlain), frames.format,
                       convert::ContiguousPlanes(frames.planar.data(), frames.format),
                       frames.source.data(), frames.pitch());
    frames.filtered = frames.source;
    for (size_t m = 0; m < frames.filtered.size() / 4; ++m)
        if (random() % 100 < 5) frames.filtered[4 * m + random() % 4] ^= 0x10;
    return frames;
}

// `step` timed alone; `prepare`, run before each step, is not.
template <class Prepare, class Step>
void Time(benchmark::State& state, size_t yuy2_bytes, Prepare prepare, Step step) {
    const double memcpy_seconds = bench_support::HotMemcpySeconds(yuy2_bytes);
    double seconds = 0;
    for (auto _ : state) {
        prepare();
        const auto start = Clock::now();
        step();
        const double iteration = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(iteration);
        seconds += iteration;
    }
    state.counters["x_memcpy"] = seconds / double(state.iterations()) / memcpy_seconds;
}

template <class Prepare, class Step>
void Register(const std::string& name, size_t yuy2_bytes, Prepare prepare, Step step) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [yuy2_bytes, prepare, step](benchmark::State& state) {
                                     Time(state, yuy2_bytes, prepare, step);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

// The planes that the way back overwrites, restored before each step.
struct Workspace {
    const Frames& frames;
    std::vector<uint8_t> planar;
    std::vector<uint8_t> yuy2;
    int64_t changed = 0;

    explicit Workspace(const Frames& f) : frames(f), planar(f.planar), yuy2(f.source.size()) {}
    convert::Planes planes() { return convert::ContiguousPlanes(planar.data(), frames.format); }
    void Restore() { std::memcpy(planar.data(), frames.planar.data(), planar.size()); }
};

void RegisterLevel(const std::string& size, const Frames& f422, const Frames& f420,
                   CpuLevel level) {
    const std::string suffix = std::string("/") + kestrova::CpuLevelName(level) + "/" + size;
    const convert::ConvertKernels kernels = convert::ConvertKernelsFor(level);
    const size_t yuy2_bytes = f422.source.size();
    const auto nothing = [] {};

    for (const Frames* frames : {&f422, &f420}) {
        const std::string chroma = frames == &f422 ? "422" : "420";
        auto work = std::make_shared<Workspace>(*frames);
        const auto restore = [work] { work->Restore(); };
        Register("pack_" + chroma + suffix, yuy2_bytes, nothing, [work, kernels] {
            convert::PackFrame(kernels, work->frames.format,
                               convert::ContiguousPlanes(work->planar.data(), work->frames.format),
                               work->yuy2.data(), work->frames.pitch());
            benchmark::DoNotOptimize(work->yuy2.data());
        });
        Register("unpack_" + chroma + suffix, yuy2_bytes, restore, [work, kernels] {
            work->changed =
                convert::UnpackFrame(kernels, work->frames.format, work->frames.filtered.data(),
                                     work->frames.pitch(), work->planes());
            benchmark::DoNotOptimize(work->changed);
            benchmark::DoNotOptimize(work->planar.data());
        });
    }

    // The two halves of the 4:2:0 way back: luma with the count, then chroma.
    auto work = std::make_shared<Workspace>(f420);
    const auto restore = [work] { work->Restore(); };
    Register("unpack_luma_420" + suffix, yuy2_bytes, restore, [work, kernels] {
        const convert::PlanarFormat& format = work->frames.format;
        const convert::Planes planes = work->planes();
        int64_t changed = 0;
        for (int32_t y = 0; y < format.height; ++y) {
            const ptrdiff_t chroma_at =
                convert::ChromaRowFor(y, format.height, convert::ChromaRows::kPerField) *
                planes.chroma_stride;
            changed += kernels.unpack_luma_row(
                work->frames.filtered.data() + y * work->frames.pitch(), format.pairs(),
                planes.luma + y * planes.luma_stride, planes.u + chroma_at, planes.v + chroma_at);
        }
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(work->planar.data());
    });
    Register("narrow_420" + suffix, yuy2_bytes, restore, [work, kernels] {
        const convert::PlanarFormat& format = work->frames.format;
        const convert::Planes planes = work->planes();
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            const convert::LumaRows fed =
                convert::LumaRowsFor(c, format.height, convert::ChromaRows::kPerField);
            const uint8_t* copies[3];
            for (int32_t k = 0; k < fed.count; ++k)
                copies[k] =
                    work->frames.filtered.data() + fed.rows[size_t(k)] * work->frames.pitch();
            kernels.narrow_chroma_row(copies, fed.count, format.pairs(),
                                      planes.u + c * planes.chroma_stride,
                                      planes.v + c * planes.chroma_stride);
        }
        benchmark::DoNotOptimize(work->planar.data());
    });
}

// The yardstick, and the changed count as a second pass over the source and
// filtered frames, as the stream path counted before the count was folded
// into the way back.
void RegisterToday(const std::string& size, const Frames& f422) {
    const size_t yuy2_bytes = f422.source.size();
    auto work = std::make_shared<Workspace>(f422);
    const auto nothing = [] {};
    Register("memcpy/" + size, yuy2_bytes, nothing, [work] {
        std::memcpy(work->yuy2.data(), work->frames.source.data(), work->yuy2.size());
        benchmark::DoNotOptimize(work->yuy2.data());
    });
    Register("separate_count/" + size, yuy2_bytes, nothing, [work] {
        const uint8_t* before = work->frames.source.data();
        const uint8_t* after = work->frames.filtered.data();
        int64_t changed = 0;
        for (size_t at = 0; at < work->frames.source.size(); at += 4)
            changed += std::memcmp(before + at, after + at, 4) != 0;
        benchmark::DoNotOptimize(changed);
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Size {
        const char* name;
        int32_t width, height;
    };
    std::vector<Frames> frames;
    frames.reserve(4);  // the benchmarks keep references
    for (const Size& size : {Size{"sd", 720, 480}, Size{"hd", 1920, 1080}}) {
        const Frames& f422 = frames.emplace_back(MakeFrames(size.width, size.height, Chroma::k422));
        const Frames& f420 =
            frames.emplace_back(MakeFrames(size.width, size.height, Chroma::k420PerField));
        RegisterToday(size.name, f422);
        for (const CpuLevel level : kestrova::kCpuLadder)
            if (level <= kestrova::DetectCpuLevel()) RegisterLevel(size.name, f422, f420, level);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
