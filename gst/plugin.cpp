// The plugin's entry point: GStreamer finds libgstkestrova.so's description
// through gst_plugin_kestrova_get_desc.
#include <gst/gst.h>

#include "gst/gstkestrova.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "kestrova", GST_RANK_NONE, gst_kestrova_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kestrova,
                  "Removes comb artefacts from interlaced video", PluginInit, KESTROVA_VERSION,
                  GST_LICENSE_UNKNOWN, "Kestrova", "Kestrova")
