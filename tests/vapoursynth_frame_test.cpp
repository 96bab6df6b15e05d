// The VapourSynth plugin's frame function given source frames that do not
// match their clip. VapourSynth never delivers one (it ends the process when
// a filter returns a frame of another size than it declared), so the plugin
// is loaded from the build and driven through a VSAPI of the test's own,
// which hands out the frames below.
#include <dlfcn.h>

#include <VapourSynth4.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The test's own handles: VapourSynth declares them and leaves them opaque.
struct VSFrame {
    VSVideoFormat format;
    int width;
    int height;
};
struct VSNode {
    VSVideoInfo vi;
};
struct VSMap {
    VSNode* clip = nullptr;
    std::string error;
};
struct VSFrameContext {
    const VSFrame* source = nullptr;
    std::string error;
    int frees = 0;
};

namespace {

using testing::HasSubstr;

VSVideoFormat Yuv(int subsampling_w, int subsampling_h, int bits = 8) {
    VSVideoFormat format{};
    format.colorFamily = cfYUV;
    format.sampleType = stInteger;
    format.bitsPerSample = bits;
    format.bytesPerSample = bits > 8 ? 2 : 1;
    format.subSamplingW = subsampling_w;
    format.subSamplingH = subsampling_h;
    format.numPlanes = 3;
    return format;
}

// What the plugin registered and made, for the callbacks below, which
// VapourSynth's function pointers leave no room to capture.
struct Host {
    VSPublicFunction create = nullptr;
    VSFilterGetFrame get_frame = nullptr;
    VSFilterFree free_filter = nullptr;
    void* instance = nullptr;
    VSNode* filter = nullptr;
    VSFrameContext* context = nullptr;
};
Host host;
VSNode filter_node;

VSPLUGINAPI PluginApi() {
    VSPLUGINAPI api{};
    api.configPlugin = [](const char*, const char*, const char*, int, int, int,
                          VSPlugin*) noexcept { return 1; };
    api.registerFunction = [](const char*, const char*, const char*, VSPublicFunction create, void*,
                              VSPlugin*) noexcept {
        host.create = create;
        return 1;
    };
    return api;
}

VSAPI Api() {
    VSAPI api{};
    api.mapGetNode = [](const VSMap* map, const char*, int, int*) noexcept { return map->clip; };
    api.getVideoInfo = [](VSNode* node) noexcept -> const VSVideoInfo* { return &node->vi; };
    api.mapGetInt = [](const VSMap*, const char*, int, int* error) noexcept -> int64_t {
        *error = peUnset;
        return 0;
    };
    api.getVideoFormatName = [](const VSVideoFormat* format, char* name) noexcept {
        std::snprintf(name, 32, "YUVssw%dssh%dP%d", format->subSamplingW, format->subSamplingH,
                      format->bitsPerSample);
        return 1;
    };
    api.createVideoFilter2 = [](const char*, const VSVideoInfo* vi, VSFilterGetFrame get_frame,
                                VSFilterFree free_filter, int, const VSFilterDependency*, int,
                                void* instance, VSCore*) noexcept {
        host.get_frame = get_frame;
        host.free_filter = free_filter;
        host.instance = instance;
        filter_node.vi = *vi;
        return &filter_node;
    };
    api.mapConsumeNode = [](VSMap*, const char*, VSNode*, int) noexcept { return 0; };
    api.mapSetError = [](VSMap* map, const char* message) noexcept { map->error = message; };
    api.freeNode = [](VSNode*) noexcept {};
    api.getFrameFilter = [](int, VSNode*, VSFrameContext* context) noexcept {
        return context->source;
    };
    api.freeFrame = [](const VSFrame*) noexcept { ++host.context->frees; };
    api.getVideoFrameFormat = [](const VSFrame* frame) noexcept -> const VSVideoFormat* {
        return &frame->format;
    };
    api.getFrameWidth = [](const VSFrame* frame, int) noexcept { return frame->width; };
    api.getFrameHeight = [](const VSFrame* frame, int) noexcept { return frame->height; };
    api.setFilterError = [](const char* message, VSFrameContext* context) noexcept {
        context->error = message;
    };
    return api;
}

TEST(VapourSynthFrames, ASourceFrameUnlikeItsClipFailsWithoutBeingRead) {
    void* plugin = dlopen(KESTROVA_VAPOURSYNTH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(plugin) << dlerror();
    const auto init = reinterpret_cast<VSInitPlugin>(dlsym(plugin, "VapourSynthPluginInit2"));
    ASSERT_TRUE(init);
    const VSPLUGINAPI plugin_api = PluginApi();
    init(nullptr, &plugin_api);
    ASSERT_TRUE(host.create);

    // A 96x48 YUV420P8 clip.
    const VSAPI api = Api();
    VSNode clip{};
    clip.vi.format = Yuv(1, 1);
    clip.vi.width = 96;
    clip.vi.height = 48;
    clip.vi.fpsNum = 25;
    clip.vi.fpsDen = 1;
    clip.vi.numFrames = 10;
    VSMap in, out;
    in.clip = &clip;
    host.create(&in, &out, nullptr, nullptr, &api);
    ASSERT_EQ(out.error, "");
    ASSERT_TRUE(host.get_frame);

    const struct {
        VSFrame frame;
        const char* message;
    } cases[] = {
        {{Yuv(1, 1), 94, 48},
         "Kestrova: frame 3 of the source is YUVssw1ssh1P8 of 94x48; the clip's frames are "
         "YUVssw1ssh1P8 of 96x48"},
        {{Yuv(1, 1), 96, 46}, "is YUVssw1ssh1P8 of 96x46"},
        {{Yuv(1, 1), 98, 50}, "is YUVssw1ssh1P8 of 98x50"},
        {{Yuv(1, 0), 96, 48}, "is YUVssw1ssh0P8 of 96x48"},
        {{Yuv(1, 1, 10), 96, 48}, "is YUVssw1ssh1P10 of 96x48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The frame holds no pixels: a read of them would crash.
        VSFrameContext context;
        context.source = &c.frame;
        host.context = &context;
        void* frame_data[4] = {};
        EXPECT_EQ(
            host.get_frame(3, arAllFramesReady, host.instance, frame_data, &context, nullptr, &api),
            nullptr);
        EXPECT_THAT(context.error, HasSubstr(c.message));
        EXPECT_EQ(context.frees, 1);  // the source frame's reference
    }
    host.free_filter(host.instance, nullptr, &api);
    dlclose(plugin);
}

}  // namespace
