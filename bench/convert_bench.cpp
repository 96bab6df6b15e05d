// Time per frame of each conversion at each kernel level, as a multiple of
// one hot memcpy of the packed YUY2 frame measured in the same run
// (x_memcpy), for 720x480 and 1920x1080: planar 4:2:2, 4:2:0 and 4:1:1,
// NV12 and UYVY, there and back. Beside them, a separate pass that counts
// the changed macropixels, which the way back saves, and the count kernel.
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

// How the source frame is laid out: planar as format.chroma says, NV12 with
// the chroma of 4:2:0, or packed UYVY.
enum class Layout { kPlanar, kNv12, kUyvy };

struct Frames {
    convert::PlanarFormat format;
    Layout layout = Layout::kPlanar;
    std::vector<uint8_t> planar;    // the source, its planes without padding
    std::vector<uint8_t> source;    // packed (and widened) YUY2, 2 * width bytes per row
    std::vector<uint8_t> filtered;  // the source with some macropixels changed

    ptrdiff_t pitch() const { return 2 * ptrdiff_t{format.width}; }
    // The NV12 planes over `bytes`: luma, then U V interleaved.
    convert::Nv12Planes Nv12(uint8_t* bytes) const {
        return {bytes, format.width, bytes + size_t(format.width) * size_t(format.height),
                2 * ptrdiff_t{format.pairs()}};
    }
};

Frames MakeFrames(int32_t width, int32_t height, Chroma chroma, Layout layout = Layout::kPlanar) {
    Frames frames{{width, height, chroma}, layout, {}, {}, {}};
    std::mt19937 random(height);
    // An NV12 frame has as many bytes as the planar 4:2:0 one; UYVY as YUY2.
    frames.planar.resize(layout == Layout::kUyvy ? size_t(frames.pitch()) * size_t(height)
                                                 : frames.format.frame_bytes());
    for (uint8_t& byte : frames.planar)
        byte = uint8_t(random());
    frames.source.resize(size_t(frames.pitch()) * size_t(height));
    const convert::ConvertKernels plain = convert::ConvertKernelsFor(CpuLevel::kPlain);
    if (layout == Layout::kPlanar)
        convert::PackFrame(plain, frames.format,
                           convert::ContiguousPlanes(frames.planar.data(), frames.format),
                           frames.source.data(), frames.pitch());
    if (layout == Layout::kNv12)
        convert::PackNv12Frame(plain, frames.format, frames.Nv12(frames.planar.data()),
                               frames.source.data(), frames.pitch());
    if (layout == Layout::kUyvy)
        convert::PackUyvyFrame(plain, width, height, frames.planar.data(), frames.pitch(),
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

// The frames of one size in every layout; the benchmarks keep references.
struct SizeFrames {
    Frames f422, f420, f411, nv12, uyvy;
};

// The whole-frame way there and back of one layout.
void RegisterFrameFunctions(const std::string& name, const std::string& suffix,
                            const convert::ConvertKernels& kernels, const Frames& frames) {
    const size_t yuy2_bytes = frames.source.size();
    auto work = std::make_shared<Workspace>(frames);
    const auto restore = [work] { work->Restore(); };
    const auto nothing = [] {};
    const convert::PlanarFormat& format = frames.format;
    const ptrdiff_t pitch = frames.pitch();
    Register("pack_" + name + suffix, yuy2_bytes, nothing, [work, kernels, format, pitch] {
        if (work->frames.layout == Layout::kPlanar)
            convert::PackFrame(kernels, format, work->planes(), work->yuy2.data(), pitch);
        if (work->frames.layout == Layout::kNv12)
            convert::PackNv12Frame(kernels, format, work->frames.Nv12(work->planar.data()),
                                   work->yuy2.data(), pitch);
        if (work->frames.layout == Layout::kUyvy)
            convert::PackUyvyFrame(kernels, format.width, format.height, work->planar.data(), pitch,
                                   work->yuy2.data(), pitch);
        benchmark::DoNotOptimize(work->yuy2.data());
    });
    Register("unpack_" + name + suffix, yuy2_bytes, restore, [work, kernels, format, pitch] {
        const uint8_t* filtered = work->frames.filtered.data();
        if (work->frames.layout == Layout::kPlanar)
            work->changed = convert::UnpackFrame(kernels, format, filtered, pitch, work->planes());
        if (work->frames.layout == Layout::kNv12)
            work->changed = convert::UnpackNv12Frame(kernels, format, filtered, pitch,
                                                     work->frames.Nv12(work->planar.data()));
        if (work->frames.layout == Layout::kUyvy)
            work->changed = convert::UnpackUyvyFrame(kernels, format.width, format.height, filtered,
                                                     pitch, work->planar.data(), pitch);
        benchmark::DoNotOptimize(work->changed);
        benchmark::DoNotOptimize(work->planar.data());
    });
}

void RegisterLevel(const std::string& size, const SizeFrames& frames, CpuLevel level) {
    const std::string suffix = std::string("/") + kestrova::CpuLevelName(level) + "/" + size;
    const convert::ConvertKernels kernels = convert::ConvertKernelsFor(level);
    const Frames& f420 = frames.f420;
    const size_t yuy2_bytes = f420.source.size();

    RegisterFrameFunctions("422", suffix, kernels, frames.f422);
    RegisterFrameFunctions("420", suffix, kernels, frames.f420);
    RegisterFrameFunctions("411", suffix, kernels, frames.f411);
    RegisterFrameFunctions("nv12", suffix, kernels, frames.nv12);
    RegisterFrameFunctions("uyvy", suffix, kernels, frames.uyvy);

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

    // The count alone, for a route that hands the filter YUY2 as it came.
    auto count = std::make_shared<Workspace>(frames.f422);
    Register(
        "count_changed" + suffix, yuy2_bytes, [] {},
        [count, kernels] {
            const Frames& f = count->frames;
            count->changed = convert::CountChangedFrame(kernels, f.format.width, f.format.height,
                                                        f.source.data(), f.pitch(),
                                                        f.filtered.data(), f.pitch());
            benchmark::DoNotOptimize(count->changed);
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
    std::vector<SizeFrames> frames;
    frames.reserve(2);  // the benchmarks keep references
    for (const Size& size : {Size{"sd", 720, 480}, Size{"hd", 1920, 1080}}) {
        const int32_t w = size.width, h = size.height;
        const SizeFrames& made = frames.emplace_back(SizeFrames{
            MakeFrames(w, h, Chroma::k422), MakeFrames(w, h, Chroma::k420PerField),
            MakeFrames(w, h, Chroma::k411), MakeFrames(w, h, Chroma::k420PerField, Layout::kNv12),
            MakeFrames(w, h, Chroma::k422, Layout::kUyvy)});
        RegisterToday(size.name, made.f422);
        for (const CpuLevel level : kestrova::kCpuLadder)
            if (level <= kestrova::DetectCpuLevel()) RegisterLevel(size.name, made, level);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
