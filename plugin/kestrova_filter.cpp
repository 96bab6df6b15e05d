#include "plugin/kestrova_filter.h"

#include <new>
#include <string_view>

namespace kestrova {

namespace {

// The clip, then each parameter of the table in its order, as "[name]" and
// its type's letter.
constexpr bool SignatureFollowsTable(std::string_view signature) {
    if (!signature.starts_with('c')) return false;
    signature.remove_prefix(1);
    for (const ParamInfo& param : kParams) {
        const std::string_view name = param.name;
        const char type = param.type == ParamType::kBool ? 'b' : 'i';
        if (signature.size() < name.size() + 3 || signature[0] != '[' ||
            signature.substr(1, name.size()) != name || signature[name.size() + 1] != ']' ||
            signature[name.size() + 2] != type)
            return false;
        signature.remove_prefix(name.size() + 3);
    }
    return signature.empty();
}
static_assert(SignatureFollowsTable(kSignature), "the signature must list the parameter table");

// The geometry the buffers are sized from, once the clip has been accepted.
const VideoInfo& AcceptedClip(const VideoInfo& vi, IScriptEnvironment* env) {
    if (!vi.IsYUY2()) env->ThrowError("Kestrova:YUY2only");
    if (const char* problem = CheckGeometry(vi.width, vi.height)) env->ThrowError("%s", problem);
    return vi;
}

}  // namespace

KestrovaFilter::KestrovaFilter(PClip clip, const FilterParams& filter_params,
                               IScriptEnvironment* env)
    : GenericVideoFilter(std::move(clip)),
      KestrovaCore(AcceptedClip(vi, env).width, vi.height, filter_params) {
    set_count_changed(false);  // the frame server is told nothing of it
}

PVideoFrame KestrovaFilter::GetFrame(int n, IScriptEnvironment* env) {
    const PVideoFrame source = child->GetFrame(n, env);
    // Every frame is read at the clip's geometry: a smaller one would be
    // read past its end.
    if (!source) env->ThrowError("Kestrova: the source gave no frame %d", n);
    if (source->GetRowSize() < geometry.row_bytes || source->GetHeight() < geometry.height)
        env->ThrowError(
            "Kestrova: frame %d of the source has %d rows of %d bytes; the clip's frames have %d "
            "rows of %d bytes",
            n, source->GetHeight(), source->GetRowSize(), geometry.height, geometry.row_bytes);
    PVideoFrame frame = env->NewVideoFrame(vi, kFrameAlign);

    const uint8_t* src = source->GetReadPtr();
    uint8_t* dst = frame->GetWritePtr();
    if (!dst) env->ThrowError("Kestrova: the host returned a new frame that is not writable");
    // Each frame is read at its own pitch.
    FilterFrame(src, source->GetPitch(), dst, frame->GetPitch());
    return frame;
}

AVSValue CreateKestrova(AVSValue args, void* /*user_data*/, IScriptEnvironment* env) {
    // The parameters follow the clip in the table's order; one left out, or
    // of another type, keeps its default.
    FilterParams params;
    for (size_t i = 0; i < kParams.size(); ++i) {
        const AVSValue& arg = args[int(i) + 1];
        const int32_t fallback = kParams[i].default_value;
        params.Set(i, kParams[i].type == ParamType::kBool ? arg.AsBool(fallback != 0)
                                                          : arg.AsInt(fallback));
    }
    PClip clip = args[0].AsClip();
    if (!clip) env->ThrowError("Kestrova: the first argument must be a clip");

    const VideoInfo vi = clip->GetVideoInfo();
    KestrovaFilter* filter = nullptr;
    try {
        filter = new KestrovaFilter(std::move(clip), params, env);
    } catch (const std::bad_alloc&) {
        env->ThrowError("Kestrova: not enough memory for the work buffers of a %d x %d clip",
                        vi.width, vi.height);
    }
    return filter;
}

}  // namespace kestrova

const char* AvisynthPluginInit(IScriptEnvironment* env) {
    env->AddFunction(kestrova::kFunctionName, kestrova::kSignature, kestrova::CreateKestrova,
                     nullptr);
    return nullptr;
}
