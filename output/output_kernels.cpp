#include "output/output.h"

namespace kestrova {

OutputKernels SelectOutputKernels(CpuLevel level) {
    OutputKernels kernels{BlendRow_c, PaintRow_c};
    (void)level;
    return kernels;
}

}  // namespace kestrova
