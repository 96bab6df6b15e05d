// The kestrova element: a video filter that removes comb artefacts from each
// buffer through the filter core, never in place.
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(GstKestrova, gst_kestrova, GST, KESTROVA, GstVideoFilter)

G_END_DECLS
