// Whole frames through the loaded module and the host: any geometry up to
// 300 x 64, padded pitches on the source and on the new frame, any
// parameters. Host frames are guarded, so a write outside an image ends the
// run when the frame is freed.
//
// An input is an 18-byte header, then the pixels of the frame under test,
// then those of another frame, asked for between two requests of the first
// (bytes are cycled when short):
//   0-1 width % 301 (little-endian)   2 height % 65
//   3   source row padding            4 new frame pitch alignment, 1 + b % 128
//   5   bit 0: checkmode              6-9, 10-13, 14-17: pass1, pass2, w (int32)
#include <algorithm>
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

// `image` made `width` x `height` and filled with `count` bytes of `pixels`
// from `offset` on, cycled; zeros when there are none. Its storage is reused.
void FillImage(Image& image, int width, int height, const uint8_t* pixels, size_t count,
               size_t offset) {
    testing_support::ResizeImage(image, width, height);
    uint8_t* const bytes = image.bytes.data();
    const size_t size = image.bytes.size();
    if (size == 0) return;
    if (count == 0) {
        std::fill_n(bytes, size, uint8_t{0});
        return;
    }
    // One whole cycle, then the filled part copied onto what follows it: the
    // image repeats every `count` bytes, and a short input takes a few
    // copies where a cycle at a time would take one for each `count` bytes.
    const size_t from = offset % count;
    const size_t head = std::min(count - from, size);
    std::memcpy(bytes, pixels + from, head);
    std::memcpy(bytes + head, pixels, std::min(from, size - head));
    for (size_t done = std::min(count, size); done < size; done *= 2)
        std::memcpy(bytes + done, bytes, std::min(done, size - done));
}

[[noreturn]] void Fail(const char* what, int y, int k) {
    std::fprintf(stderr, "%s at row %d, byte %d\n", what, y, k);
    std::abort();
}

// The filter's marks, one row of width / 2 after another, into `marks`. This
// is the one place that knows how the filter lays out its map.
void ReadMarks(const kestrova::KestrovaCore& filter, int width, int height,
               std::vector<uint8_t>& marks) {
    const int per_row = width / 2;
    marks.resize(size_t(per_row) * size_t(height));
    for (int y = 0; per_row > 0 && y < height; ++y)
        std::memcpy(marks.data() + size_t(y) * size_t(per_row), filter.mark_map.marks(y),
                    size_t(per_row));
}

struct Result {
    Image frame;
    std::vector<uint8_t> marks;

    friend bool operator==(const Result& a, const Result& b) {
        return a.frame.bytes == b.frame.bytes && a.marks == b.marks;
    }
};

// What an input's frames and results are held in. One is kept for the whole
// run and refilled by each input, so that an input allocates no more than
// the host and the filter do for it.
struct Workspace {
    Image frame;    // the frame under test
    Image before;   // the other frame
    Result first;   // `frame`, from a new filter
    Result second;  // `before`
    Result third;   // `frame` again, after `before`
};

// One filter asked for `frame`, `before` and `frame` again, as a frame server
// may ask in any order.
void FilterInTurn(testing_support::LoadedModule& module, const Parameters& p, Workspace& work) {
    std::vector<PVideoFrame> sources;
    for (const Image* image : {&work.frame, &work.before})
        sources.push_back(
            testing_support::MakeFrame(*image, image->row_bytes() + p.source_padding));
    const PClip source(
        new host::MemoryClip(testing_support::Yuy2Info(p.width, p.height, 2), std::move(sources)));
    const PClip clip = module.Kestrova(
        source, {{"pass1", p.pass1}, {"pass2", p.pass2}, {"w", p.w}, {"checkmode", p.checkmode}});
    const kestrova::KestrovaCore& filter = testing_support::CoreOf(clip);
    // Each output frame goes back to the host before the next request, which
    // then reuses it.
    const auto request = [&](int n, Result& result) {
        const PVideoFrame out = clip->GetFrame(n, &module.env);
        testing_support::ReadFrame(*out, p.width, result.frame);
        ReadMarks(filter, p.width, p.height, result.marks);
    };
    request(0, work.first);
    request(1, work.second);
    request(0, work.third);
}

// Every mark is 0, 1, 3 or 7, the last two rows hold none, and each output
// byte is the source byte, the blend of the rows around it or the painted
// chroma, as the marks say.
void CheckOutput(const Image& source, const Result& result, const Parameters& p) {
    const int per_row = p.width / 2;
    const size_t scored = size_t(std::max(p.height - 2, 0)) * size_t(per_row);
    for (size_t i = 0; i < result.marks.size(); ++i) {
        const uint8_t mark = result.marks[i];
        const bool known = mark == 0 || mark == 1 || mark == 3 || mark == 7;
        if (known && (mark == 0 || i < scored)) continue;
        Fail(known ? "a mark in the last two rows" : "a mark of another value",
             int(i / size_t(per_row)), 4 * int(i % size_t(per_row)));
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
// coverage from the first input on, and kept loaded to the end: the
// environment of each input loads it again, which only counts a reference.
testing_support::LoadedModule* g_resident = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::SetGuardedFrames(true);
    g_resident = new testing_support::LoadedModule;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return -1;  // not an input of this layout
    // An environment of its own, so that each input starts from the same host
    // and leaves nothing behind: the frames its pool keeps for reuse go with
    // it, where one environment for all would keep a frame of every geometry
    // and pitch it ever made.
    testing_support::LoadedModule module;
    const Parameters p = ParametersOf(data);
    module.env.SetPitchAlignment(p.pitch_alignment);

    static Workspace work;
    const uint8_t* pixels = data + kHeaderBytes;
    const size_t count = size - kHeaderBytes;
    FillImage(work.frame, p.width, p.height, pixels, count, 0);
    FillImage(work.before, p.width, p.height, pixels, count, work.frame.bytes.size());

    FilterInTurn(module, p, work);
    CheckOutput(work.frame, work.first, p);
    CheckOutput(work.before, work.second, p);
    // The same frame gives the same result whatever came before it.
    if (work.third != work.first) {
        std::fprintf(stderr, "the frame came out otherwise after another frame\n");
        std::abort();
    }
    return 0;
}
