// The selection over bit planes, its blocks four vectors of 16.
#include "markmap/select_bits.h"
#include "markmap/x86/select_blocks_sse2.h"

namespace kestrova::sse2 {

SelectionKernels SelectionTable() {
    return {SelectRegions<Blocks>};
}

}  // namespace kestrova::sse2
