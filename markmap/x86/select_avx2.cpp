// The selection over bit planes, its blocks two vectors of 32.
#include "markmap/select_bits.h"
#include "markmap/x86/select_blocks_avx2.h"

namespace kestrova::avx2 {

SelectionKernels SelectionTable() {
    return {SelectRegions<Blocks>};
}

}  // namespace kestrova::avx2
