// The keys of every text the plugin shows, as data/locale/en-US.ini and its
// translations have them. A parameter's label and its effect (the tooltip)
// are keyed by its name in the table.
#pragma once

#include <string>

#include "core/params.h"

namespace kestrova_obs {

inline constexpr char kNameKey[] = "KestrovaCombRepair";  // in the list of filters
inline constexpr char kDescriptionKey[] = "Description";  // of the module
inline constexpr char kRepairKey[] = "CheckMode.Repair";
inline constexpr char kShowSelectionKey[] = "CheckMode.ShowSelection";

inline std::string LabelKey(const kestrova::ParamInfo& param) {
    return std::string("Param.") + param.name;
}
inline std::string EffectKey(const kestrova::ParamInfo& param) {
    return LabelKey(param) + ".Effect";
}

}  // namespace kestrova_obs
