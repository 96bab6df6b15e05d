/*
 * Unwraps a clip, which must be a host::PluginClip, to its inner filter and returns the engine
 * uncopied.
 */
#include "tests/support/filter_core.h"

#include "host/plugin_module.h"
#include "plugin/kestrova_filter.h"

namespace testing_support {

const kestrova::KestrovaCore& CoreOf(const PClip& clip) {
    const auto* wrapper = dynamic_cast<const host::PluginClip*>(clip.get());
    return *static_cast<const kestrova::KestrovaFilter*>(wrapper->inner());
}

}  // namespace testing_support
