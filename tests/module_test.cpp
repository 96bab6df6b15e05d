/*
 * Tests the filter as a loaded module, through the functions and clips a script host would use. A
 * LoadedModule supplies the environment and calls Kestrova on in-memory clips, CoreOf reaches the
 * parameters and maps inside the returned clip, and ErrorOf captures the message of a refused
 * call. Clips of the wrong format or size are refused on creation, source frames that don't fit
 * when they are requested. Many tests also compare reference counts before or after a call, since
 * clips and frames are shared by counting and a missed or doubled release would show there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "host/host_error.h"
#include "host/memory_clip.h"
#include "tests/support/errors.h"
#include "tests/support/filter_core.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"
#include "tests/support/module.h"

namespace {

using host::HostError;
using testing_support::CoreOf;
using testing_support::ErrorOf;
using testing_support::Image;
using testing_support::LoadedModule;
using testing_support::MakeClip;
using testing_support::RandomImage;

// A pass1 whose square no score reaches: nothing is selected, so every frame
// must come back as its source.
constexpr int kNoSeeds = 2000;

TEST(Module, RegistersKestrovaWithItsSignature) {
    LoadedModule module;
    // Stops here if the function is not registered, because the next line dereferences the
    // pointer.
    ASSERT_NE(module.env.FunctionSignature("Kestrova"), nullptr);
    EXPECT_EQ(*module.env.FunctionSignature("Kestrova"), "c[pass1]i[pass2]i[w]i[checkmode]b");
}

TEST(Module, StoresTheParameters) {
    LoadedModule module;
    const PClip source = MakeClip({RandomImage(16, 8, 1)});
    struct Case {
        std::initializer_list<std::pair<const char*, AVSValue>> named;
        int pass1, pass2, w;
        bool checkmode;
    };
    // The first case pins the defaults. The last passes its arguments out of order, with negative
    // and large values, and expects them stored unchanged: -7 stays -7 and isn't clamped or
    // squared here.
    for (const Case& c : {Case{{}, 48, 34, 4, false}, Case{{{"pass2", 0}}, 48, 0, 4, false},
                          Case{{{"w", -2}, {"pass1", -7}, {"checkmode", true}, {"pass2", 90000}},
                               -7,
                               90000,
                               -2,
                               true}}) {
        const PClip clip = module.Kestrova(source, c.named);
        const kestrova::KestrovaCore& filter = CoreOf(clip);
        EXPECT_EQ(filter.params.pass1, c.pass1);
        EXPECT_EQ(filter.params.pass2, c.pass2);
        EXPECT_EQ(filter.params.w, c.w);
        EXPECT_EQ(filter.params.checkmode, c.checkmode);
    }
}

TEST(Module, RefusesClipsThatAreNotYuy2) {
    LoadedModule module;
    for (int pixel_type : {CS_BGR32, CS_BGR24}) {
        VideoInfo vi = testing_support::Yuy2Info(16, 8, 0);
        vi.pixel_type = pixel_type;
        const PClip rgb(new host::MemoryClip(vi, {}));
        EXPECT_EQ(ErrorOf([&] { module.Kestrova(rgb); }), "Kestrova:YUY2only");
        // The refused call must give back any reference it took to the clip, leaving only the
        // test's own.
        EXPECT_EQ(rgb->RefCount(), 1);
    }
}

TEST(Module, RefusesGeometryPastTheSpanLimits) {
    LoadedModule module;
    struct Case {
        int width, height;
        const char* message;
    };
    // Each case breaks one limit alone. 65538 pixels are 32769 macropixels; 32769 rows are one too
    // many; 60000 x 20000 pixels of two bytes make 2,400,000,000 bytes, over 2 GiB, though both
    // sides are within their own limits. The clips hold no frames, so the refusal has to come from
    // the clip's description.
    for (const Case& c :
         {Case{65538, 4,
               "Kestrova: rows of more than 32768 macropixels (65536 pixels) are not supported"},
          Case{16, 32769, "Kestrova: clips of more than 32768 rows are not supported"},
          Case{60000, 20000, "Kestrova: frames of more than 2 GiB are not supported"}}) {
        const PClip clip(new host::MemoryClip(testing_support::Yuy2Info(c.width, c.height, 0), {}));
        EXPECT_EQ(ErrorOf([&] { module.Kestrova(clip); }), c.message);
        EXPECT_EQ(clip->RefCount(), 1);
    }
    // The largest accepted row.
    const PClip widest(new host::MemoryClip(testing_support::Yuy2Info(65537, 3, 0), {}));
    // 65537 pixels still pass because the halving rounds down to 32768 macropixels; the odd last
    // pixel has no mask entry.
    EXPECT_EQ(CoreOf(module.Kestrova(widest)).geometry.mask_pitch, 32768);
}

TEST(Module, DerivesGeometryAndZeroesTheMaps) {
    LoadedModule module;
    struct Case {
        int width, height, row_bytes, mask_pitch, frame_bytes;
    };
    // Width 721 shows how an odd pixel is counted: it adds its two bytes to the row, 1442, but the
    // mask pitch stays 360. The frame size is row bytes times rows, 1442 x 4 = 5776.
    for (const Case c : {Case{720, 480, 1440, 360, 691200}, Case{722, 576, 1444, 361, 831744},
                         Case{721, 4, 1442, 360, 5776}}) {
        const PClip source(
            new host::MemoryClip(testing_support::Yuy2Info(c.width, c.height, 0), {}));
        const PClip clip = module.Kestrova(source);
        const kestrova::KestrovaCore& filter = CoreOf(clip);
        EXPECT_EQ(filter.geometry.width, c.width);
        EXPECT_EQ(filter.geometry.height, c.height);
        EXPECT_EQ(filter.geometry.row_bytes, c.row_bytes);
        EXPECT_EQ(filter.geometry.mask_pitch, c.mask_pitch);
        EXPECT_EQ(filter.geometry.frame_bytes, c.frame_bytes);
        EXPECT_EQ(filter.mark_map.setup().mask_pitch, c.mask_pitch);
        EXPECT_EQ(filter.mark_map.setup().height, c.height);
        const auto zero = [](uint8_t m) { return m == 0; };
        const std::vector<uint8_t> marks = testing_support::MarkEntries(filter.mark_map);
        const std::vector<uint8_t> grow = testing_support::GrowEntries(filter.mark_map);
        // One entry per macropixel and row, with no padding between rows.
        EXPECT_EQ(marks.size(), size_t(c.mask_pitch) * size_t(c.height));
        EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), zero));
        EXPECT_TRUE(std::all_of(grow.begin(), grow.end(), zero));
    }
}

TEST(Module, PassesVideoInfoParityAndAudioThrough) {
    LoadedModule module;
    VideoInfo vi = testing_support::Yuy2Info(8, 4, 2);
    vi.audio_samples_per_second = 48000;
    vi.sample_type = SAMPLE_INT16;
    vi.nchannels = 2;
    vi.num_audio_samples = 2;
    const PClip source(new host::MemoryClip(vi,
                                            {testing_support::MakeFrame(RandomImage(8, 4, 1)),
                                             testing_support::MakeFrame(RandomImage(8, 4, 2))},
                                            {false, true}, {1, 2, 3, 4, 5, 6, 7, 8}));
    const PClip clip = module.Kestrova(source);
    EXPECT_EQ(clip->GetVideoInfo(), source->GetVideoInfo());
    EXPECT_EQ(clip->GetVersion(), 1);
    // Frame 5 is outside this two-frame clip; the question still has to reach the source and bring
    // back the same answer.
    for (int n : {0, 1, 5})
        EXPECT_EQ(clip->GetParity(n), source->GetParity(n)) << n;
    // Three samples of two 16-bit channels take 12 bytes. The clip has only samples 0 and 1, so
    // the request from sample 1 runs past the end, and the filter must give what the source gives
    // there too.
    uint8_t filtered[12], direct[12];
    clip->GetAudio(filtered, 1, 3, &module.env);
    source->GetAudio(direct, 1, 3, &module.env);
    EXPECT_EQ(std::vector<uint8_t>(filtered, filtered + 12),
              std::vector<uint8_t>(direct, direct + 12));
}

// Sources and new frames with and without row padding, and an odd width whose
// last pixel lies outside every macropixel.
TEST(Module, ReturnsACopyOfEachSourceFrameInAnyOrder) {
    struct Case {
        int width, source_pitch, pitch_alignment;
    };
    // The width 40 rows take 80 bytes, so a source pitch of 104 leaves 24 bytes of padding; at
    // width 41 the rows take 82 of 90. Width 2 is a single macropixel.
    for (const Case c :
         {Case{40, 0, 1}, Case{40, 104, 1}, Case{40, 0, 64}, Case{41, 90, 256}, Case{2, 0, 1}}) {
        LoadedModule module;
        module.env.SetPitchAlignment(c.pitch_alignment);
        std::vector<Image> images;
        for (uint32_t n = 0; n < 4; ++n)
            images.push_back(RandomImage(c.width, 9, n + 1));
        const PClip source = MakeClip(images, c.source_pitch);
        const PClip clip = module.Kestrova(source, {{"pass1", kNoSeeds}});
        // Goes backwards, skips and asks for frame 3 twice, so a result that depended on the
        // previous request would show.
        const std::vector<int> order = {3, 0, 2, 1, 3};
        for (int n : order) {
            const PVideoFrame frame = clip->GetFrame(n, &module.env);
            // The caller holds the only reference; the filter keeps none to the frames it hands
            // out.
            EXPECT_EQ(frame->RefCount(), 1);
            EXPECT_EQ(frame->GetRowSize(), 2 * c.width);
            EXPECT_EQ(frame->GetHeight(), 9);
            EXPECT_EQ(testing_support::ReadFrame(*frame, c.width).bytes, images[size_t(n)].bytes)
                << "width " << c.width << " frame " << n;
        }
        const auto& memory = dynamic_cast<const host::MemoryClip&>(*source);
        // One source request per output frame, in the same order: the filter neither fetches
        // neighbours nor reuses an earlier frame, not even for the second 3.
        EXPECT_EQ(memory.requests(), order);
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(memory.frame(n)->RefCount(), 1) << "frame held";
    }
}

// A source frame smaller than its clip says would be read past its end.
TEST(Module, RefusesSourceFramesSmallerThanTheClip) {
    struct Case {
        PVideoFrame frame;
        const char* message;
    };
    // 14 pixels give rows of 28 bytes instead of 32. The second frame has a pitch of 64 but is
    // reported with rows of 32 bytes, so the size compared is that of the row, not the pitch. The
    // third is an empty frame pointer.
    for (const Case& c : {
             Case{
                 testing_support::MakeFrame(RandomImage(14, 8, 1)),
                 "Kestrova: frame 0 of the source has 8 rows of 28 bytes; the clip's frames have 8 "
                 "rows of 32 bytes"},
             Case{
                 testing_support::MakeFrame(RandomImage(16, 7, 1), 64),
                 "Kestrova: frame 0 of the source has 7 rows of 32 bytes; the clip's frames have 8 "
                 "rows of 32 bytes"},
             Case{PVideoFrame(), "Kestrova: the source gave no frame 0"},
         }) {
        LoadedModule module;
        const PClip source(new host::MemoryClip(testing_support::Yuy2Info(16, 8, 1), {c.frame}));
        // Creation succeeds, as the clip's own description is valid; the mismatch can only be seen
        // once a frame arrives.
        const PClip clip = module.Kestrova(source);
        EXPECT_EQ(ErrorOf([&] { clip->GetFrame(0, &module.env); }), c.message);
        if (c.frame) {
            EXPECT_EQ(c.frame->RefCount(), 2) << "held by the test and the clip alone";
        }
    }
}

// An environment whose frame allocation fails.
class NoFrameMemory final : public IScriptEnvironment {
  public:
    void AddFunction(const char*, const char*, ApplyFunc, void*) override {}
    // Throws the format text as it stands, without filling in the arguments.
    [[noreturn]] void ThrowError(const char* format, ...) override { throw HostError(format); }
    PVideoFrame NewVideoFrame(const VideoInfo&, int) override {
        throw HostError("out of frame memory");
    }
};

TEST(Module, NewVideoFrameErrorReachesTheCallerAndReleasesTheSource) {
    LoadedModule module;
    const PClip source = MakeClip({RandomImage(16, 8, 1)});
    const PClip clip = module.Kestrova(source);
    // Used for the frame request alone; the clip was created with the module's working
    // environment. By the time the allocation fails the filter may already hold the source frame,
    // and the exception has to release it on its way out.
    NoFrameMemory env;
    EXPECT_EQ(ErrorOf([&] { clip->GetFrame(0, &env); }), "out of frame memory");
    EXPECT_EQ(dynamic_cast<const host::MemoryClip&>(*source).frame(0)->RefCount(), 1);
}

TEST(Module, DroppingTheLastReferenceReleasesTheInputOnce) {
    LoadedModule module;
    const PClip source = MakeClip({RandomImage(16, 8, 1)});
    PClip clip = module.Kestrova(source);
    EXPECT_EQ(source->RefCount(), 2);
    EXPECT_EQ(clip->RefCount(), 1);
    // Assigning an empty pointer drops the filter's last reference and destroys it. The source
    // count must go from 2 to exactly 1: staying at 2 would be a leak, and a second release would
    // take the test's own reference.
    clip = PClip();
    EXPECT_EQ(source->RefCount(), 1);
}

TEST(Module, ClipsKeepTheModuleLoaded) {
    const PClip source = MakeClip({RandomImage(16, 8, 1)});
    PClip clip;
    {
        LoadedModule module;
        clip = module.Kestrova(source, {{"pass1", kNoSeeds}});
    }
    // The module object and its environment are gone by now, so the request needs another one. The
    // clip's code lives in the module, and the call works only if the clip itself keeps the module
    // loaded.
    host::ScriptEnvironment env;
    EXPECT_EQ(testing_support::ReadFrame(*clip->GetFrame(0, &env), 16).bytes,
              RandomImage(16, 8, 1).bytes);
}

TEST(Module, ExportsOnlyTheVersionedEntryPoint) {
    // Lists the symbols the built library defines for dynamic linking. The quotes let the path
    // contain spaces.
    const std::string command = std::string("nm -D --defined-only '") + KESTROVA_MODULE_PATH + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string symbol(line);
        symbol.erase(symbol.find_last_not_of("\n") + 1);
        // The name is the last field of an nm line, after the address and the type letter. If
        // there were no space, rfind gives npos, and adding 1 wraps to 0 and takes the whole line.
        symbols.push_back(symbol.substr(symbol.rfind(' ') + 1));
    }
    // Compares the whole list, so an extra exported symbol fails the test just as a missing entry
    // point does.
    EXPECT_EQ(symbols, std::vector<std::string>{"_AvisynthPluginInit@@4"});
}

}  // namespace
