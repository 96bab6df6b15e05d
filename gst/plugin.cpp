// The plugin's entry point: GStreamer finds libgstkestrova.so's description
// through gst_plugin_kestrova_get_desc.
#include <gst/gst.h>

#include "gst/gstkestrova.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "kestrova", GST_RANK_NONE, gst_kestrova_get_type());
}

}  // namespace

// "MIT/X11" is GStreamer's name for the MIT licence: a plugin that says
// "MIT" loads with a warning that its licence is unknown.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kestrova,
                  "Removes comb artefacts from interlaced video", PluginInit, KESTROVA_VERSION,
                  "MIT/X11", "Kestrova", "https://kestrova.example/")
