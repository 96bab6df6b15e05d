// The bit-plane selection's stages with NEON's blocks, for the tests.
#include "markmap/arm/select_blocks_neon.h"
#include "tests/support/select_bits_stages.h"

namespace testing_support::neon {

SelectionStages StagesTable() {
    return BitStages<kestrova::neon::Blocks>();
}

}  // namespace testing_support::neon
