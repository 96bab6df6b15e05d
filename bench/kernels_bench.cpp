// Time per frame of each stage at each kernel level, and of whole frames, as
// a multiple of one hot memcpy of the same frame measured in the same run
// (x_memcpy), printed at the end as a table per level (bench/stage_table.h). The frames are woven
// by ffmpeg as the benchmark material is: testsrc2 (flat bars, a few moving objects; about 3 %
// selected) and mandelpan (motion over fine texture; about a fifth selected).
//
// Beside the packed frame, the same pictures as planar 4:2:2 frames: of 8
// bits, the packed frame's samples, and of 10 bits, woven by ffmpeg at that
// depth; their stages and whole frames are timed against the memcpy of the
// packed frame too (the 10-bit frame has twice its bytes), so that each
// column compares the routes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/hot_memcpy.h"
#include "bench/stage_table.h"
#include "convert/chroma_rows.h"
#include "convert/convert.h"
#include "convert/frames.h"
#include "core/kestrova_core.h"
#include "output/check_mode.h"
#include "output/planar_output.h"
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
    // The planar 4:2:2 frames, their planes laid out as convert::ContiguousPlanes
    // has them: the packed frame's samples, and the picture at 10 bits.
    std::vector<uint8_t> planar8;
    std::vector<uint8_t> planar10;

    convert::PlanarFormat Format(int depth) const {
        return {width, height, convert::Chroma::k422, depth};
    }
    const std::vector<uint8_t>& Planar(int depth) const { return depth == 8 ? planar8 : planar10; }
};

// Interlaced frame 8 of an ffmpeg source woven top field first, in the pixel
// format `format` (yuyv422, yuv422p10le) of `frame_bytes` bytes.
std::vector<uint8_t> WovenFrame(const std::string& source, const std::string& format,
                                size_t frame_bytes) {
    const std::string command = "ffmpeg -v error -f lavfi -i '" + source +
                                "' -vf tinterlace=mode=interleave_top,format=" + format +
                                " -frames:v 9 -f rawvideo -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run ffmpeg");
    std::vector<uint8_t> frame(frame_bytes);
    size_t frames = 0;
    while (std::fread(frame.data(), 1, frame_bytes, pipe.get()) == frame_bytes)
        ++frames;
    if (frames != 9) throw std::runtime_error("ffmpeg did not make the frames: " + command);
    return frame;
}

// The packed frame's samples as planar 4:2:2.
std::vector<uint8_t> Planes(const std::vector<uint8_t>& packed, int width, int height) {
    const convert::PlanarFormat format{width, height, convert::Chroma::k422, 8};
    std::vector<uint8_t> planar(format.frame_bytes());
    const convert::Planes planes = convert::ContiguousPlanes(planar.data(), format);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = packed.data() + size_t(y) * size_t(2 * width);
        for (int m = 0; m < width / 2; ++m) {
            planes.luma[y * planes.luma_stride + 2 * m] = row[4 * m];
            planes.u[y * planes.chroma_stride + m] = row[4 * m + 1];
            planes.luma[y * planes.luma_stride + 2 * m + 1] = row[4 * m + 2];
            planes.v[y * planes.chroma_stride + m] = row[4 * m + 3];
        }
    }
    return planar;
}

const std::vector<Material>& Materials() {
    static const std::vector<Material> materials = [] {
        std::vector<Material> out;
        for (const auto& [size, width, height] :
             {std::tuple{"sd", 720, 480}, std::tuple{"hd", 1920, 1080}}) {
            const std::string geometry =
                "size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=60000/1001";
            const size_t packed_bytes = size_t(2 * width) * size_t(height);
            for (const auto& [kind, source] :
                 {std::pair{"-woven", "testsrc2=" + geometry},
                  std::pair{"-dense", "mandelbrot=" + geometry + ",scroll=horizontal=0.0056"}}) {
                Material material{std::string(size) + kind,
                                  width,
                                  height,
                                  WovenFrame(source, "yuyv422", packed_bytes),
                                  {},
                                  {}};
                material.planar8 = Planes(material.frame, width, height);
                material.planar10 = WovenFrame(source, "yuv422p10le", 2 * packed_bytes);
                out.push_back(std::move(material));
            }
        }
        return out;
    }();
    return materials;
}

// Frame bytes from a 64-byte boundary, where the host's frames start, so
// that the stages' vectors fall as they do on its frames.
class AlignedFrame {
  public:
    explicit AlignedFrame(const std::vector<uint8_t>& bytes)
        : storage_(new (kAlignment) uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), storage_.get());
    }
    uint8_t* data() { return storage_.get(); }

  private:
    static constexpr std::align_val_t kAlignment{64};
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, kAlignment); }
    };
    std::unique_ptr<uint8_t[], Free> storage_;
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

// The planes of a planar frame of the material's, from a 64-byte boundary.
struct PlanarFrameAt {
    AlignedFrame bytes;
    convert::Planes planes;
    PlanarFrameAt(const std::vector<uint8_t>& frame, const convert::PlanarFormat& format)
        : bytes(frame), planes(convert::ContiguousPlanes(bytes.data(), format)) {}
};

// Runs `step` on a planar core of the material's 4:2:2 frame at `depth`,
// whose mark map the frame has filled, timing only the step.
template <class Step>
void TimePlanarStep(benchmark::State& state, const Material& material, int depth, CpuLevel level,
                    Step step) {
    const convert::PlanarFormat format = material.Format(depth);
    kestrova::KestrovaCore core(format, {}, level);
    PlanarFrameAt source(material.Planar(depth), format), dest(material.Planar(depth), format);
    core.FilterPlanes(format, source.planes, dest.planes);
    const double memcpy_seconds = MemcpySeconds(material);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        step(core, format, source.planes, dest.planes);
        benchmark::DoNotOptimize(dest.planes.luma);
        const double iteration = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(iteration);
        seconds += iteration;
    }
    Report(state, seconds, memcpy_seconds, &core);
}

template <class Sample>
const Sample* RowOf(const uint8_t* plane, ptrdiff_t stride, int y) {
    return reinterpret_cast<const Sample*>(plane + y * stride);
}
template <class Sample>
Sample* RowOf(uint8_t* plane, ptrdiff_t stride, int y) {
    return reinterpret_cast<Sample*>(plane + y * stride);
}

template <class Sample>
kestrova::PlanarRow<Sample> PlanarRowOf(const convert::Planes& planes, int y) {
    return {RowOf<Sample>(planes.luma, planes.luma_stride, y),
            RowOf<Sample>(planes.u, planes.chroma_stride, y),
            RowOf<Sample>(planes.v, planes.chroma_stride, y)};
}
template <class Sample>
kestrova::PlanarDestRow<Sample> PlanarDestRowOf(const convert::Planes& planes, int y) {
    return {RowOf<Sample>(planes.luma, planes.luma_stride, y),
            RowOf<Sample>(planes.u, planes.chroma_stride, y),
            RowOf<Sample>(planes.v, planes.chroma_stride, y)};
}

// The planar stages a row kernel at a time, on the rows the core runs them
// on: the packing of the 10-bit rows that the comb scores read (into a
// band's rows), the repair and the painting, and the rounded means that
// bring 4:2:0 chroma back (here the 4:2:2 frame's chroma rows taken as the
// copies of a 4:2:0 frame of its height, by field); and the whole frames.
void RegisterPlanarLevel(const Material& material, CpuLevel level) {
    const std::string suffix =
        std::string("/") + kestrova::CpuLevelName(level) + "/" + material.name;
    const auto add = [&](const std::string& name, int depth, auto step) {
        benchmark::RegisterBenchmark((name + suffix).c_str(),
                                     [&material, depth, level, step](benchmark::State& s) {
                                         TimePlanarStep(s, material, depth, level, step);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    };
    const convert::ConvertKernels convert = convert::ConvertKernelsFor(level);
    const kestrova::PlanarOutputKernels output = kestrova::PlanarOutputKernelsFor(level);
    using convert::PlanarFormat;
    using convert::Planes;
    // Into a band's rows, as the core packs them for the comb scores.
    constexpr int kBandRows = kestrova::kCombBandRows + 2;
    add("pack_deep", 10,
        [convert, band = std::vector<uint8_t>(size_t(kBandRows) * size_t(4 * material.width / 2))](
            kestrova::KestrovaCore&, const PlanarFormat& format, const Planes& source,
            const Planes&) mutable {
            const size_t row_bytes = size_t(4 * format.pairs());
            for (int y = 0; y < format.height; ++y) {
                const kestrova::PlanarRow<uint16_t> row = PlanarRowOf<uint16_t>(source, y);
                convert.pack_deep_row(row.luma, row.u, row.v, format.pairs(), format.depth,
                                      band.data() + size_t(y % kBandRows) * row_bytes);
            }
        });
    for (const int depth : {8, 10}) {
        const std::string bits = depth == 8 ? "8" : "16";
        const auto for_samples = [&](auto sample, const std::string& name, auto row_step) {
            using Sample = decltype(sample);
            add(name + bits, depth,
                [row_step](kestrova::KestrovaCore& core, const PlanarFormat& format,
                           const Planes& source, const Planes& dest) {
                    const kestrova::MarkRows marks = core.mark_map.mark_rows();
                    for (int y = 1; y + 1 < format.height; ++y)
                        row_step(PlanarRowOf<Sample>(source, y - 1), PlanarRowOf<Sample>(source, y),
                                 PlanarRowOf<Sample>(source, y + 1), marks.row(y), format.pairs(),
                                 PlanarDestRowOf<Sample>(dest, y));
                });
        };
        const auto both = [&](auto sample) {
            using Sample = decltype(sample);
            const auto blend = [output] {
                if constexpr (sizeof(Sample) == 1)
                    return output.blend_row8;
                else
                    return output.blend_row16;
            }();
            const auto paint = [output] {
                if constexpr (sizeof(Sample) == 1)
                    return output.paint_row8;
                else
                    return output.paint_row16;
            }();
            for_samples(sample, "blend",
                        [blend](const auto& above, const auto& at, const auto& below,
                                const uint8_t* marks, int32_t pairs, const auto& out) {
                            benchmark::DoNotOptimize(blend({above, at, below}, marks, pairs, out));
                        });
            const int shift = depth - 8;
            for_samples(sample, "paint",
                        [paint, shift](const auto&, const auto& at, const auto&,
                                       const uint8_t* marks, int32_t pairs, const auto& out) {
                            benchmark::DoNotOptimize(
                                paint(at, marks, pairs, Sample(kestrova::kNeutralChroma << shift),
                                      Sample(kestrova::kSelectedChroma << shift), out));
                        });
            const auto mean = [convert] {
                if constexpr (sizeof(Sample) == 1)
                    return convert.mean_rows;
                else
                    return convert.mean_rows16;
            }();
            add("mean" + bits, depth,
                [mean](kestrova::KestrovaCore&, const PlanarFormat& format, const Planes& source,
                       const Planes& dest) {
                    for (int c = 0; c < convert::ChromaRowCount(format.height); ++c) {
                        const convert::LumaRows fed =
                            convert::LumaRowsFor(c, format.height, convert::ChromaRows::kPerField);
                        for (const auto& [plane, out] :
                             {std::pair{source.u, dest.u}, std::pair{source.v, dest.v}}) {
                            const Sample* copies[3];
                            for (int k = 0; k < fed.count; ++k)
                                copies[k] =
                                    RowOf<Sample>(plane, source.chroma_stride, fed.rows[size_t(k)]);
                            mean(copies, fed.count, format.pairs(),
                                 RowOf<Sample>(out, dest.chroma_stride, c));
                        }
                    }
                });
        };
        if (depth == 8)
            both(uint8_t{});
        else
            both(uint16_t{});
        add(depth == 8 ? "planar8" : "planar10", depth,
            [](kestrova::KestrovaCore& core, const PlanarFormat& format, const Planes& source,
               const Planes& dest) { core.FilterPlanes(format, source, dest); });
    }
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
            if (level <= kestrova::DetectCpuLevel()) {
                RegisterLevel(material, level);
                RegisterPlanarLevel(material, level);
            }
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
