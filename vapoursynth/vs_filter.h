// The filter as VapourSynth sees it: the create functions of
// kestrova.Kestrova and kestrova.Analyze, which make a frame-parallel filter
// node over the input clip.
#pragma once

#include <VapourSynth4.h>

#include <string>

namespace kestrova_vs {

inline constexpr const char* kFunctionName = "Kestrova";
inline constexpr const char* kAnalyzeName = "Analyze";
// Set on every frame of Kestrova: the macropixels the filter changed and
// those it selected (repaired, or in check mode painted), as the kestrova
// command's --stats and --json count them. Analyze sets the selected alone.
inline constexpr const char* kChangedProperty = "KestrovaChanged";
inline constexpr const char* kSelectedProperty = "KestrovaSelected";
// Set on every frame of Analyze: 1 where anything is selected, else 0, as
// comb detectors set it for the filters after them.
inline constexpr const char* kCombedProperty = "_Combed";

// A function's arguments in VapourSynth's notation: the clip, then the
// filter's parameters from their table, each an optional integer; for
// Analyze, which repairs nothing, all but checkmode.
std::string FunctionArguments(bool analyze);

// Kestrova filters the clip; Analyze passes its frames on as they are,
// with the selection's figures. Both refuse clips and parameters through
// `out`'s error, with a message that begins "Kestrova:".
void VS_CC CreateKestrova(const VSMap* in, VSMap* out, void* user_data, VSCore* core,
                          const VSAPI* vsapi);
void VS_CC CreateAnalyze(const VSMap* in, VSMap* out, void* user_data, VSCore* core,
                         const VSAPI* vsapi);

}  // namespace kestrova_vs
