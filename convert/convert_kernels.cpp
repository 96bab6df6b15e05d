#include "convert/convert.h"

namespace convert {

ConvertKernels ConvertKernelsFor(kestrova::CpuLevel level) {
    level = kestrova::UsableCpuLevel(level);
    ConvertKernels kernels{
        .pack_row = PackRow_c,
        .unpack_row = UnpackRow_c,
        .unpack_luma_row = UnpackLumaRow_c,
        .narrow_chroma_row = NarrowChromaRow_c,
        .pack_411_row = Pack411Row_c,
        .unpack_411_row = Unpack411Row_c,
        .pack_nv12_row = PackNv12Row_c,
        .unpack_luma_nv12_row = UnpackLumaNv12Row_c,
        .narrow_nv12_row = NarrowNv12Row_c,
        .swap_row = SwapRow_c,
        .unswap_row = UnswapRow_c,
        .count_changed_row = CountChangedRow_c,
        .pack_deep_row = PackDeepRow_c,
        .mean_rows = MeanRows_c,
        .mean_rows16 = MeanRows16_c,
    };
#if defined(__x86_64__)
    using kestrova::CpuLevel;
    if (level >= CpuLevel::kSse2)
        kernels = {
            .pack_row = sse2::PackRow,
            .unpack_row = sse2::UnpackRow,
            .unpack_luma_row = sse2::UnpackLumaRow,
            .narrow_chroma_row = sse2::NarrowChromaRow,
            .pack_411_row = sse2::Pack411Row,
            .unpack_411_row = sse2::Unpack411Row,
            // The compiler vectorises the plain interleave as fast as SSE2 does,
            // and the plain two-copy NV12 means and swap faster.
            .pack_nv12_row = PackNv12Row_c,
            .unpack_luma_nv12_row = sse2::UnpackLumaNv12Row,
            .narrow_nv12_row = NarrowNv12Row_c,
            .swap_row = SwapRow_c,
            .unswap_row = sse2::UnswapRow,
            .count_changed_row = sse2::CountChangedRow,
            .pack_deep_row = sse2::PackDeepRow,
            // The compiler vectorises the plain means as fast as SSE2 and
            // AVX2 do them.
            .mean_rows = MeanRows_c,
            .mean_rows16 = MeanRows16_c,
        };
    if (level >= CpuLevel::kAvx2)
        kernels = {
            .pack_row = avx2::PackRow,
            .unpack_row = avx2::UnpackRow,
            .unpack_luma_row = avx2::UnpackLumaRow,
            .narrow_chroma_row = avx2::NarrowChromaRow,
            .pack_411_row = sse2::Pack411Row,  // stores bound: AVX2 measured no faster
            .unpack_411_row = avx2::Unpack411Row,
            .pack_nv12_row = avx2::PackNv12Row,
            .unpack_luma_nv12_row = avx2::UnpackLumaNv12Row,
            .narrow_nv12_row = avx2::NarrowNv12Row,
            .swap_row = avx2::SwapRow,
            .unswap_row = avx2::UnswapRow,
            .count_changed_row = avx2::CountChangedRow,
            .pack_deep_row = avx2::PackDeepRow,
            .mean_rows = MeanRows_c,
            .mean_rows16 = MeanRows16_c,
        };
#elif defined(__aarch64__)
    if (level >= kestrova::CpuLevel::kNeon)
        kernels = {
            .pack_row = neon::PackRow,
            .unpack_row = neon::UnpackRow,
            .unpack_luma_row = neon::UnpackLumaRow,
            .narrow_chroma_row = neon::NarrowChromaRow,
            .pack_411_row = neon::Pack411Row,
            .unpack_411_row = neon::Unpack411Row,
            .pack_nv12_row = neon::PackNv12Row,
            .unpack_luma_nv12_row = neon::UnpackLumaNv12Row,
            .narrow_nv12_row = neon::NarrowNv12Row,
            .swap_row = neon::SwapRow,
            .unswap_row = neon::UnswapRow,
            .count_changed_row = neon::CountChangedRow,
            .pack_deep_row = neon::PackDeepRow,
            .mean_rows = kernels.mean_rows,
            .mean_rows16 = kernels.mean_rows16,
        };
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace convert
