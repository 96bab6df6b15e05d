// The OBS filter: an asynchronous video filter that repairs comb in the
// frames of the source it is added to, in place, and returns each frame it
// is given, so that it adds no frame of delay.
#pragma once

#include <obs-module.h>

namespace kestrova_obs {

// The id scene collections know the filter by; never to change.
inline constexpr char kFilterId[] = "kestrova_comb_repair";

// The filter's callbacks, for obs_register_source. Its texts come through
// obs_module_text.
obs_source_info CombRepairInfo();

}  // namespace kestrova_obs
