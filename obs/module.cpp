// The module OBS loads: its name, description and version, its texts from
// data/locale, and the filter it registers.
#include <obs-module.h>

#include "obs/comb_filter.h"
#include "obs/locale_keys.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("kestrova-obs", "en-US")

MODULE_EXPORT const char* obs_module_name(void) {
    return "Kestrova";
}

MODULE_EXPORT const char* obs_module_description(void) {
    return obs_module_text(kestrova_obs::kDescriptionKey);
}

bool obs_module_load(void) {
    const obs_source_info info = kestrova_obs::CombRepairInfo();
    obs_register_source(&info);
    blog(LOG_INFO, "[kestrova-obs] plugin loaded successfully (version %s)", KESTROVA_VERSION);
    return true;
}
