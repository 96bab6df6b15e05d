// The filter as VapourSynth sees it: the create function of kestrova.Kestrova,
// which makes a frame-parallel filter node over the input clip.
#pragma once

#include <VapourSynth4.h>

#include <string>

namespace kestrova_vs {

inline constexpr const char* kFunctionName = "Kestrova";
// Set on every output frame: the macropixels the filter changed, or in check
// mode selected, as the kestrova command's --stats counts them.
inline constexpr const char* kChangedProperty = "KestrovaChanged";

// The function's arguments in VapourSynth's notation: the clip, then the
// filter's parameters from their table, each an optional integer.
std::string FunctionArguments();

// Refuses clips and parameters through `out`'s error, with a message that
// begins "Kestrova:".
void VS_CC CreateKestrova(const VSMap* in, VSMap* out, void* user_data, VSCore* core,
                          const VSAPI* vsapi);

}  // namespace kestrova_vs
