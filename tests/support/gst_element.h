// The built GStreamer element in a harness, and the buffers of its tests.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/frames.h"

namespace testing_support {

// Starts GStreamer once per process with a registry that holds the core and
// the element built beside the tests alone: no plugin path is scanned, so no
// installed copy or stale registry takes part. Returns why it could not, or
// an empty string.
std::string StartGstreamerWithElement();

struct MiniObjectUnref {
    void operator()(void* object) const { gst_mini_object_unref(GST_MINI_OBJECT_CAST(object)); }
};
template <class T>
using GstRef = std::unique_ptr<T, MiniObjectUnref>;

struct StructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
using Structure = std::unique_ptr<GstStructure, StructureFree>;

struct HarnessTeardown {
    void operator()(GstHarness* harness) const { gst_harness_teardown(harness); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// A kestrova element between a harness's pads, with a bus that keeps the
// messages the element posts.
class ElementHarness {
  public:
    ElementHarness();

    GstHarness* get() const { return harness_.get(); }
    GstElement* element() const { return harness_->element; }

    // Sends stream-start, these caps and a segment to the element.
    void SetCaps(const std::string& caps);
    // Pushes `buffer` (consumed) and returns the flow the element returned.
    GstFlowReturn Push(GstBuffer* buffer);
    // The next buffer the element pushed, or null when there is none.
    GstRef<GstBuffer> Pull();
    // The texts of the error messages posted since the last call.
    std::vector<std::string> TakeErrors();
    // The structures of the element messages posted since the last call.
    std::vector<Structure> TakeElementMessages();

  private:
    std::unique_ptr<GstHarness, HarnessTeardown> harness_;
    std::unique_ptr<GstBus, ObjectUnref> bus_;
};

// Caps for YUY2 frames of this size, woven from two fields.
std::string Yuy2Caps(int width, int height);

// A buffer holding `image` with rows `stride` bytes apart and the first row
// `offset` bytes in; anything but GStreamer's own layout is described by a
// video meta. Bytes outside the image hold 0xA5.
GstBuffer* MakeBuffer(const Image& image, int stride = 0, int offset = 0);

// The image in a YUY2 buffer of this size, read through its video meta if it
// has one. The stride of its first plane goes to `stride` if given.
Image ReadBuffer(GstBuffer* buffer, int width, int height, int* stride = nullptr);

}  // namespace testing_support
