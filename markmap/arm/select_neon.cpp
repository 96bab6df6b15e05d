// The selection over bit planes, its blocks four vectors of 16.
#include "markmap/arm/select_blocks_neon.h"
#include "markmap/select_bits.h"

namespace kestrova::neon {

SelectionKernels SelectionTable() {
    return {SelectRegions<Blocks>};
}

}  // namespace kestrova::neon
