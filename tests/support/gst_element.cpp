/*
 * Runs the built element inside a GstHarness and translates between test images and GStreamer
 * buffers. GStreamer has to be started with StartGstreamerWithElement before a harness is made,
 * since that call loads the plugin the element comes from. A test then sets caps, pushes buffers
 * from MakeBuffer, pulls the results for ReadBuffer, and takes posted messages from a bus that the
 * harness object holds.
 */
#include "tests/support/gst_element.h"

#include <cstdlib>
#include <cstring>

namespace testing_support {

std::string StartGstreamerWithElement() {
    // The static initializer runs once, so later calls return the first outcome, a failure
    // included, without loading again.
    static const std::string problem = [] {
        // The versioned names take precedence, so both are set. Nothing is
        // scanned: the registry is what the process loads itself.
        for (const char* name : {"GST_REGISTRY", "GST_REGISTRY_1_0"})
            setenv(name, KESTROVA_GST_TEST_REGISTRY, 1);
        for (const char* name : {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                                 "GST_PLUGIN_SYSTEM_PATH_1_0"})
            setenv(name, "", 1);
        // Keeps gst_init from rescanning plugins and updating the registry; the environment must
        // be set before that call, which reads it.
        setenv("GST_REGISTRY_UPDATE", "no", 1);
        gst_init(nullptr, nullptr);
        // A critical or a warning from GLib or GStreamer is a fault.
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));

        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(KESTROVA_GST_PLUGIN_PATH, &error);
        if (!plugin) {
            std::string text = std::string("cannot load ") + KESTROVA_GST_PLUGIN_PATH + ": " +
                               (error ? error->message : "no reason given");
            g_clear_error(&error);
            return text;
        }
        // Loading returned a reference of the caller's own; the registry keeps the plugin alive
        // after this one is dropped.
        gst_object_unref(plugin);
        return std::string();
    }();
    return problem;
}

ElementHarness::ElementHarness() : harness_(gst_harness_new("kestrova")), bus_(gst_bus_new()) {
    // The element takes its own reference to the bus, so bus_ can be released first, as the
    // reverse order of the members does.
    gst_element_set_bus(harness_->element, bus_.get());
}

void ElementHarness::SetCaps(const std::string& caps) {
    gst_harness_set_src_caps_str(harness_.get(), caps.c_str());
}

GstFlowReturn ElementHarness::Push(GstBuffer* buffer) {
    return gst_harness_push(harness_.get(), buffer);
}

GstRef<GstBuffer> ElementHarness::Pull() {
    return GstRef<GstBuffer>(gst_harness_try_pull(harness_.get()));
}

std::vector<std::string> ElementHarness::TakeErrors() {
    std::vector<std::string> texts;
    // gst_bus_pop_filtered discards the messages of other types it passes, so this loop empties
    // the bus. Element messages wanted from the same stretch must be taken first, and that in turn
    // discards the errors.
    while (GstMessage* message = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        texts.push_back(error->message);
        g_error_free(error);
        gst_message_unref(message);
    }
    return texts;
}

std::vector<Structure> ElementHarness::TakeElementMessages() {
    std::vector<Structure> structures;
    while (GstMessage* message = gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ELEMENT)) {
        // The message owns its structure, so a copy is kept before the message is released.
        structures.emplace_back(gst_structure_copy(gst_message_get_structure(message)));
        gst_message_unref(message);
    }
    return structures;
}

std::string Yuy2Caps(int width, int height) {
    return "video/x-raw, format=YUY2, width=" + std::to_string(width) +
           ", height=" + std::to_string(height) +
           ", framerate=25/1, interlace-mode=interleaved, field-order=top-field-first";
}

GstBuffer* MakeBuffer(const Image& image, int stride, int offset) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_YUY2, guint(image.width),
                              guint(image.height));
    // GStreamer rounds a YUY2 row up to four bytes: a width of 5 needs 10 and gets 12.
    const int own_stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    if (stride == 0) stride = own_stride;
    // An offset of 8 and four rows 32 bytes apart make 8 + 4 * 32 = 136 bytes.
    const size_t size = size_t(offset) + size_t(stride) * size_t(image.height);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0xA5, map.size);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(map.data + offset + size_t(y) * size_t(stride), image.row(y),
                    size_t(image.row_bytes()));
    gst_buffer_unmap(buffer, &map);
    // Without a meta, a reader derives the layout from the format and size alone, which is right
    // only for the default stride and no offset.
    if (stride != own_stride || offset != 0) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {gsize(offset)};
        gint strides[GST_VIDEO_MAX_PLANES] = {stride};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_YUY2,
                                       guint(image.width), guint(image.height), 1, offsets,
                                       strides);
    }
    return buffer;
}

Image ReadBuffer(GstBuffer* buffer, int width, int height, int* stride) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_YUY2, guint(width), guint(height));
    Image image = MakeImage(width, height);
    GstVideoFrame frame;
    // A buffer that cannot be mapped gives an image of size 0 and leaves `stride` as it was.
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return Image{};
    const int frame_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.row(y), data + size_t(y) * size_t(frame_stride),
                    size_t(image.row_bytes()));
    gst_video_frame_unmap(&frame);
    if (stride) *stride = frame_stride;
    return image;
}

}  // namespace testing_support
