// The bit-plane selection's stages with SSE2's blocks, for the tests.
#include "markmap/x86/select_blocks_sse2.h"
#include "tests/support/select_bits_stages.h"

namespace testing_support::sse2 {

SelectionStages StagesTable() {
    return BitStages<kestrova::sse2::Blocks>();
}

}  // namespace testing_support::sse2
