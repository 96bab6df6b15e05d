// The bit-plane selection's stages with AVX2's blocks, for the tests.
#include "markmap/x86/select_blocks_avx2.h"
#include "tests/support/select_bits_stages.h"

namespace testing_support::avx2 {

SelectionStages StagesTable() {
    return BitStages<kestrova::avx2::Blocks>();
}

}  // namespace testing_support::avx2
