#include "vapoursynth/vs_filter.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "core/frame_worker.h"
#include "core/params.h"
#include "vapoursynth/clip_formats.h"
#include "vapoursynth/worker_pool.h"

namespace kestrova_vs {

namespace {

using kestrova::FilterParams;
using kestrova::FrameWorker;
using kestrova::kParams;

// The given parameters over the defaults, all integers (VapourSynth has no
// boolean: checkmode is on when not 0); empty when every one fits in 32 bits,
// as the kestrova command and the script function take them.
std::string ReadParameters(const VSMap& in, const VSAPI& vsapi, FilterParams& params) {
    for (size_t i = 0; i < kParams.size(); ++i) {
        int error = 0;
        const int64_t value = vsapi.mapGetInt(&in, kParams[i].name, 0, &error);
        if (error) continue;  // not given: the default
        if (value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return std::string("Kestrova: ") + kParams[i].name + " must be a 32-bit integer, not " +
                   std::to_string(value);
        params.Set(i, int32_t(value));
    }
    return {};
}

struct FilterData {
    VSNode* node;  // the input clip, one reference
    VSVideoInfo vi;
    kestrova::FrameShape shape;  // of the clip's frames
    FilterParams params;
    bool analyze;  // Analyze: the frames pass on as they are
    WorkerPool<FrameWorker> workers;
};

void VS_CC FreeFilter(void* instance_data, VSCore* /*core*/, const VSAPI* vsapi) {
    auto* data = static_cast<FilterData*>(instance_data);
    vsapi->freeNode(data->node);
    delete data;
}

// Frees a frame reference at the end of a scope unless released.
struct FreeFrame {
    const VSAPI* vsapi;
    void operator()(const VSFrame* frame) const { vsapi->freeFrame(frame); }
};
using SourceFrame = std::unique_ptr<const VSFrame, FreeFrame>;
using NewFrame = std::unique_ptr<VSFrame, FreeFrame>;

bool SameFormat(const VSVideoFormat& a, const VSVideoFormat& b) {
    return a.colorFamily == b.colorFamily && a.sampleType == b.sampleType &&
           a.bitsPerSample == b.bitsPerSample && a.subSamplingW == b.subSamplingW &&
           a.subSamplingH == b.subSamplingH;
}

// Empty when frame `n` of the source has the clip's format and size (the
// filter reads it at that size), else why not.
std::string CheckSourceFrame(const FilterData& data, const VSFrame& frame, int n,
                             const VSAPI& vsapi) {
    const VSVideoFormat& format = *vsapi.getVideoFrameFormat(&frame);
    const int width = vsapi.getFrameWidth(&frame, 0), height = vsapi.getFrameHeight(&frame, 0);
    if (SameFormat(format, data.vi.format) && width == data.vi.width && height == data.vi.height)
        return {};
    return "Kestrova: frame " + std::to_string(n) + " of the source is " +
           FormatName(format, vsapi) + " of " + std::to_string(width) + "x" +
           std::to_string(height) + "; the clip's frames are " + FormatName(data.vi.format, vsapi) +
           " of " + std::to_string(data.vi.width) + "x" + std::to_string(data.vi.height);
}

// Where a frame's planes are. The engine reads U and V at one stride, which
// VapourSynth gives planes of one size; a frame whose U and V strides differ
// is refused by the caller.
kestrova::ConstFramePlanes PlanesOf(const VSFrame& frame, const VSAPI& vsapi) {
    kestrova::ConstFramePlanes planes;
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = vsapi.getReadPtr(&frame, p);
        planes.stride[p] = vsapi.getStride(&frame, p);
    }
    return planes;
}
kestrova::FramePlanes WritablePlanesOf(VSFrame& frame, const VSAPI& vsapi) {
    kestrova::FramePlanes planes;
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = vsapi.getWritePtr(&frame, p);
        planes.stride[p] = vsapi.getStride(&frame, p);
    }
    return planes;
}

// Filters frame `n` into a new frame (Analyze: passes it on with the
// selection's figures), or sets `problem` and returns null.
VSFrame* FilterFrame(FilterData& data, const VSFrame& source, int n, VSCore* core,
                     const VSAPI& vsapi, std::string& problem) {
    problem = CheckSourceFrame(data, source, n, vsapi);
    if (!problem.empty()) return nullptr;
    const FrameChroma chroma =
        ChromaOfFrame(data.shape.format.chroma, *vsapi.getFramePropertiesRO(&source), n, vsapi);
    if (!chroma.problem.empty()) {
        problem = chroma.problem;
        return nullptr;
    }

    const kestrova::ConstFramePlanes in = PlanesOf(source, vsapi);
    const std::string strides =
        "Kestrova: the U and V planes of frame " + std::to_string(n) + " have different strides";
    if (in.stride[1] != in.stride[2]) {
        problem = strides;
        return nullptr;
    }
    const auto worker =
        data.workers.Take([&] { return std::make_unique<FrameWorker>(data.shape, data.params); });
    if (data.analyze) {
        // The source's frame as it is: a copy shares its planes.
        const kestrova::FrameCounts counts = worker->Analyze(chroma.chroma, in);
        NewFrame frame(vsapi.copyFrame(&source, core), FreeFrame{&vsapi});
        VSMap* props = vsapi.getFramePropertiesRW(frame.get());
        vsapi.mapSetInt(props, kCombedProperty, counts.selected > 0, maReplace);
        vsapi.mapSetInt(props, kSelectedProperty, counts.selected, maReplace);
        return frame.release();
    }

    // A frame of its own, with the source's properties (its _Combed among
    // them, as it was): the filter writes every sample of it.
    NewFrame frame(
        vsapi.newVideoFrame(&data.vi.format, data.vi.width, data.vi.height, &source, core),
        FreeFrame{&vsapi});
    const kestrova::FramePlanes out = WritablePlanesOf(*frame, vsapi);
    if (out.stride[1] != out.stride[2]) {
        problem = strides;
        return nullptr;
    }
    const kestrova::FrameCounts counts = worker->Filter(chroma.chroma, in, out);
    VSMap* props = vsapi.getFramePropertiesRW(frame.get());
    vsapi.mapSetInt(props, kChangedProperty, counts.changed, maReplace);
    vsapi.mapSetInt(props, kSelectedProperty, counts.selected, maReplace);
    return frame.release();
}

const VSFrame* VS_CC GetFrame(int n, int activation_reason, void* instance_data,
                              void** /*frame_data*/, VSFrameContext* frame_context, VSCore* core,
                              const VSAPI* vsapi) {
    auto& data = *static_cast<FilterData*>(instance_data);
    if (activation_reason == arInitial) {
        vsapi->requestFrameFilter(n, data.node, frame_context);
        return nullptr;
    }
    if (activation_reason != arAllFramesReady) return nullptr;

    const SourceFrame source(vsapi->getFrameFilter(n, data.node, frame_context), FreeFrame{vsapi});
    // Nothing may unwind into VapourSynth: every failure is the frame's error.
    char message[256];
    try {
        std::string problem;
        if (source.get()) {
            if (VSFrame* frame = FilterFrame(data, *source.get(), n, core, *vsapi, problem))
                return frame;
        } else {
            problem = "Kestrova: the source gave no frame " + std::to_string(n);
        }
        vsapi->setFilterError(problem.c_str(), frame_context);
        return nullptr;
    } catch (const std::bad_alloc&) {
        std::snprintf(message, sizeof message,
                      "Kestrova: not enough memory for the work buffers of frame %d", n);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "Kestrova: frame %d could not be filtered: %s", n,
                      e.what());
    }
    vsapi->setFilterError(message, frame_context);
    return nullptr;
}

// Makes the filter node over `node`, which then holds the reference, or
// returns why not.
std::string MakeFilter(VSNode* node, const VSMap& in, VSMap* out, VSCore* core, const VSAPI& vsapi,
                       bool analyze) {
    const VSVideoInfo& vi = *vsapi.getVideoInfo(node);
    const ClipCheck check = CheckClip(vi, vsapi);
    if (!check.problem.empty()) return check.problem;
    FilterParams params;
    if (std::string problem = ReadParameters(in, vsapi, params); !problem.empty()) return problem;

    auto data =
        std::unique_ptr<FilterData>(new FilterData{node, vi, check.shape, params, analyze, {}});
    // One worker now, so that a clip too large for the memory fails here
    // rather than at its first frame.
    data->workers.Add(std::make_unique<FrameWorker>(check.shape, params));
    const VSFilterDependency dependencies[] = {{node, rpStrictSpatial}};
    VSNode* filter =
        vsapi.createVideoFilter2(analyze ? kAnalyzeName : kFunctionName, &vi, GetFrame, FreeFilter,
                                 fmParallel, dependencies, 1, data.get(), core);
    if (!filter) return "Kestrova: VapourSynth refused to make the filter";
    data.release();  // FreeFilter's now, with the input clip
    vsapi.mapConsumeNode(out, "clip", filter, maAppend);
    return {};
}

// Makes the node, or sets `out`'s error.
void Create(const VSMap& in, VSMap* out, VSCore* core, const VSAPI& vsapi, bool analyze) {
    VSNode* node = vsapi.mapGetNode(&in, "clip", 0, nullptr);
    // Nothing may unwind into VapourSynth: every failure is the call's error.
    char message[256];
    try {
        const std::string problem = MakeFilter(node, in, out, core, vsapi, analyze);
        if (!problem.empty()) {
            vsapi.freeNode(node);
            vsapi.mapSetError(out, problem.c_str());
        }
        return;
    } catch (const std::bad_alloc&) {
        const VSVideoInfo& vi = *vsapi.getVideoInfo(node);
        std::snprintf(message, sizeof message,
                      "Kestrova: not enough memory for the work buffers of a %dx%d clip", vi.width,
                      vi.height);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "Kestrova: the filter could not be made: %s",
                      e.what());
    }
    vsapi.freeNode(node);
    vsapi.mapSetError(out, message);
}

}  // namespace

std::string FunctionArguments(bool analyze) {
    std::string arguments = "clip:vnode;";
    for (const auto& param : kParams)
        if (!analyze || std::string_view(param.name) != "checkmode")
            arguments += std::string(param.name) + ":int:opt;";
    return arguments;
}

void VS_CC CreateKestrova(const VSMap* in, VSMap* out, void* /*user_data*/, VSCore* core,
                          const VSAPI* vsapi) {
    Create(*in, out, core, *vsapi, false);
}

void VS_CC CreateAnalyze(const VSMap* in, VSMap* out, void* /*user_data*/, VSCore* core,
                         const VSAPI* vsapi) {
    Create(*in, out, core, *vsapi, true);
}

}  // namespace kestrova_vs
