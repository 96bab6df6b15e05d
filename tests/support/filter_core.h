// The engine inside a clip that the loaded module made.
#pragma once

#include "core/kestrova_core.h"
#include "plugin_api/plugin_api.h"

namespace testing_support {

// The filter's engine behind the host's wrapper of a clip the module made:
// its parameters, geometry and mark map.
const kestrova::KestrovaCore& CoreOf(const PClip& clip);

}  // namespace testing_support
