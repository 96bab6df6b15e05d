#include "convert/convert.h"

namespace convert {

// The plain table, then each level of the ladder in order, overwriting only
// the entries it has a variant of its own for: an entry a level leaves alone
// keeps the one below it.
ConvertKernels ConvertKernelsFor(kestrova::CpuLevel level) {
    using kestrova::CpuLevel;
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
    // The compiler vectorises the plain means of the planar rows as fast as
    // any hand-written loop at every level.
#if defined(__x86_64__)
    if (level < CpuLevel::kSse2) return kernels;
    // The plain NV12 interleave is vectorised as fast as by hand, the plain
    // two-copy NV12 means and swap faster: they stay.
    kernels.pack_row = sse2::PackRow;
    kernels.unpack_row = sse2::UnpackRow;
    kernels.unpack_luma_row = sse2::UnpackLumaRow;
    kernels.narrow_chroma_row = sse2::NarrowChromaRow;
    kernels.pack_411_row = sse2::Pack411Row;
    kernels.unpack_411_row = sse2::Unpack411Row;
    kernels.unpack_luma_nv12_row = sse2::UnpackLumaNv12Row;
    kernels.unswap_row = sse2::UnswapRow;
    kernels.count_changed_row = sse2::CountChangedRow;
    kernels.pack_deep_row = sse2::PackDeepRow;

    if (level < CpuLevel::kAvx2) return kernels;
    // The 4:1:1 packing is bound by its stores: AVX2 measured no faster.
    kernels.pack_row = avx2::PackRow;
    kernels.unpack_row = avx2::UnpackRow;
    kernels.unpack_luma_row = avx2::UnpackLumaRow;
    kernels.narrow_chroma_row = avx2::NarrowChromaRow;
    kernels.unpack_411_row = avx2::Unpack411Row;
    kernels.pack_nv12_row = avx2::PackNv12Row;
    kernels.unpack_luma_nv12_row = avx2::UnpackLumaNv12Row;
    kernels.narrow_nv12_row = avx2::NarrowNv12Row;
    kernels.swap_row = avx2::SwapRow;
    kernels.unswap_row = avx2::UnswapRow;
    kernels.count_changed_row = avx2::CountChangedRow;
    kernels.pack_deep_row = avx2::PackDeepRow;
#elif defined(__aarch64__)
    if (level < CpuLevel::kNeon) return kernels;
    kernels.pack_row = neon::PackRow;
    kernels.unpack_row = neon::UnpackRow;
    kernels.unpack_luma_row = neon::UnpackLumaRow;
    kernels.narrow_chroma_row = neon::NarrowChromaRow;
    kernels.pack_411_row = neon::Pack411Row;
    kernels.unpack_411_row = neon::Unpack411Row;
    kernels.pack_nv12_row = neon::PackNv12Row;
    kernels.unpack_luma_nv12_row = neon::UnpackLumaNv12Row;
    kernels.narrow_nv12_row = neon::NarrowNv12Row;
    kernels.swap_row = neon::SwapRow;
    kernels.unswap_row = neon::UnswapRow;
    kernels.count_changed_row = neon::CountChangedRow;
    kernels.pack_deep_row = neon::PackDeepRow;
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace convert
