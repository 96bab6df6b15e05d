// Whole frames through the loaded module and the host: any geometry up to
// 300 x 64, padded pitches on the source and on the new frame, any
// parameters. Host frames are guarded, so a write outside an image ends the
// run when the frame is freed.
//
// An input is an 18-byte header, then the pixels of the frame under test,
// then those of a frame filtered before it (bytes are cycled when short):
//   0-1 width % 301 (little-endian)   2 height % 65
//   3   source row padding            4 new frame pitch alignment, 1 + b % 128
//   5   bit 0: checkmode              6-9, 10-13, 14-17: pass1, pass2, w (int32)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/kestrova_core.h"
#include "host/frame_buffer.h"
#include "host/memory_clip.h"
#include "tests/support/filter_core.h"
#include "tests/support/frames.h"
#include "tests/support/module.h"
#include "tests/support/output_check.h"

namespace {

using testing_support::Image;

constexpr size_t kHeaderBytes = 18;

struct Parameters {
    int width, height, source_padding, pitch_alignment;
    bool checkmode;
    int32_t pass1, pass2, w;
};

int32_t Int32At(const uint8_t* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes[i];
    return int32_t(value);
}

Parameters ParametersOf(const uint8_t* h) {
    return {(h[0] | h[1] << 8) % 301, h[2] % 65,       h[3],
            1 + h[4] % 128,           (h[5] & 1) != 0, Int32At(h + 6),
            Int32At(h + 10),          Int32At(h + 14)};
}

// `count` bytes of `pixels` from `offset` on, cycled; zeros when there are none.
Image ImageOf(int width, int height, const uint8_t* pixels, size_t count, size_t offset) {
    Image image = testing_support::MakeImage(width, height);
    if (count == 0) return image;
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = pixels[(offset + i) % count];
    return image;
}

[[noreturn]] void Fail(const char* what, int y, int k) {
    std::fprintf(stderr, "%s at row %d, byte %d\n", what, y, k);
    std::abort();
}

// The filter's marks, one row of width / 2 after another. This is the one
// place that knows how the filter lays out its map.
std::vector<uint8_t> MarksOf(const PClip& clip, int width, int height) {
    const kestrova::KestrovaCore& filter = testing_support::CoreOf(clip);
    const int per_row = width / 2;
    std::vector<uint8_t> marks(size_t(per_row) * size_t(height));
    for (int y = 0; per_row > 0 && y < height; ++y)
        std::memcpy(marks.data() + size_t(y) * size_t(per_row), filter.mark_map.marks(y),
                    size_t(per_row));
    return marks;
}

struct Result {
    Image frame;
    std::vector<uint8_t> marks;
};

// Filters `frames` in order with a filter of its own; the result of the last.
Result FilterInOrder(testing_support::LoadedModule& module, const std::vector<Image>& frames,
                     const Parameters& p) {
    std::vector<PVideoFrame> sources;
    for (const Image& image : frames)
        sources.push_back(testing_support::MakeFrame(image, image.row_bytes() + p.source_padding));
    const PClip source(
        new host::MemoryClip(testing_support::Yuy2Info(p.width, p.height, 0), std::move(sources)));
    const PClip clip = module.Kestrova(
        source, {{"pass1", p.pass1}, {"pass2", p.pass2}, {"w", p.w}, {"checkmode", p.checkmode}});
    Result result;
    for (int n = 0; n < int(frames.size()); ++n) {
        const PVideoFrame out = clip->GetFrame(n, &module.env);
        result.frame = testing_support::ReadFrame(*out, p.width);
    }
    result.marks = MarksOf(clip, p.width, p.height);
    return result;
}

// Every mark is 0, 1, 3 or 7, the last two rows hold none, and each output
// byte is the source byte, the blend of the rows around it or the painted
// chroma, as the marks say.
void CheckOutput(const Image& source, const Result& result, const Parameters& p) {
    const int per_row = p.width / 2;
    for (int y = 0; y < p.height; ++y) {
        for (int m = 0; m < per_row; ++m) {
            const uint8_t mark = result.marks[size_t(y * per_row + m)];
            if (mark != 0 && mark != 1 && mark != 3 && mark != 7)
                Fail("a mark of another value", y, 4 * m);
            if (y >= p.height - 2 && mark != 0) Fail("a mark in the last two rows", y, 4 * m);
        }
    }
    const std::string unexplained = testing_support::UnexplainedOutput(
        source, result.frame, {result.marks.data(), per_row, per_row, p.height}, p.checkmode);
    if (!unexplained.empty()) {
        std::fprintf(stderr, "an output byte the marks do not explain: %s\n", unexplained.c_str());
        std::abort();
    }
}

}  // namespace

// Loaded before fuzzing starts, so that libFuzzer counts the module's
// coverage from the first input on.
testing_support::LoadedModule* g_module = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::SetGuardedFrames(true);
    g_module = new testing_support::LoadedModule;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return -1;  // not an input of this layout
    testing_support::LoadedModule& module = *g_module;
    const Parameters p = ParametersOf(data);
    module.env.SetPitchAlignment(p.pitch_alignment);

    const uint8_t* pixels = data + kHeaderBytes;
    const size_t count = size - kHeaderBytes;
    const Image frame = ImageOf(p.width, p.height, pixels, count, 0);
    const Image before = ImageOf(p.width, p.height, pixels, count, frame.bytes.size());

    const Result alone = FilterInOrder(module, {frame}, p);
    CheckOutput(frame, alone, p);
    // The same frame gives the same result whatever came before it.
    const Result after = FilterInOrder(module, {before, frame}, p);
    if (after.frame.bytes != alone.frame.bytes || after.marks != alone.marks) {
        std::fprintf(stderr, "the frame came out otherwise after another frame\n");
        std::abort();
    }
    return 0;
}
