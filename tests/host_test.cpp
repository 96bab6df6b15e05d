/*
 * Exercises a small plugin host: frame layout, guard bytes and pooling, then script errors,
 * function binding, plugin loading and an in-memory clip. Frames follow one path throughout:
 * allocated with poisoned pixels, written through a pointer that is granted only while a single
 * reference exists, and checked for stray writes when the last reference goes. Failures are
 * expected in two forms: a damaged frame ends the process, which the death tests match by message,
 * while the environment and the clip raise errors whose text ErrorOf hands back for comparison.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/frame_buffer.h"
#include "host/host_error.h"
#include "host/memory_clip.h"
#include "host/script_environment.h"
#include "tests/support/errors.h"
#include "tests/support/frames.h"

namespace {

using host::HostError;
using host::ScriptEnvironment;
using testing::HasSubstr;
using testing_support::ErrorOf;

TEST(Host, NewVideoFramePitchIsTheRowSizeRoundedUp) {
    // One environment serves the whole table, so each case sets the pitch alignment anew before it
    // allocates. The pitch is the row size, two bytes per pixel, rounded up to the least common
    // multiple of both alignments: width 100 with 6 and 9 gives 200 bytes, rounded to a multiple
    // of 18, which is 216.
    ScriptEnvironment env;
    struct Case {
        int width, align, pitch_alignment, pitch;
    };
    // Alignments that are not powers of two: the pitch is a multiple of both.
    for (const Case c :
         {Case{722, 8, 1, 1448}, Case{720, 8, 1, 1440}, Case{720, 8, 64, 1472}, Case{3, 16, 1, 16},
          Case{4, 8, 12, 24}, Case{5, 16, 24, 48}, Case{100, 6, 9, 216}}) {
        env.SetPitchAlignment(c.pitch_alignment);
        const PVideoFrame frame =
            env.NewVideoFrame(testing_support::Yuy2Info(c.width, 3, 1), c.align);
        EXPECT_EQ(frame->GetPitch(), c.pitch)
            << c.width << ", align " << c.align << ", pitch alignment " << c.pitch_alignment;
        EXPECT_EQ(frame->GetRowSize(), 2 * c.width);
        EXPECT_EQ(frame->GetHeight(), 3);
        // The image start is held to 32 bytes whatever alignment was asked for, even 6.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->GetReadPtr()) % 32, 0u);
        EXPECT_EQ(frame->RefCount(), 1);
        EXPECT_NE(frame->GetWritePtr(), nullptr);
        // The copy raises the reference count to two, so it has to come after the checks that need
        // a sole owner.
        const PVideoFrame shared = frame;
        EXPECT_EQ(frame->GetWritePtr(), nullptr) << "a shared frame is read-only";
    }
}

// The tests run with guarded frames: the image starts poisoned, and every
// byte around it and in its row padding is a guard byte, checked on release.
TEST(GuardedFrame, ImageIsPoisonedAndSurroundedByGuards) {
    // Fatal on purpose: the loops below read in front of the image and behind it, which is valid
    // memory only when guard zones exist.
    ASSERT_TRUE(host::GuardedFrames());
    const PVideoFrame frame = host::AllocateFrame(10, 3, 16);
    const uint8_t* image = frame->GetReadPtr();
    // With 10 bytes used of a pitch of 16, bytes 0 to 9 of each row are poison and 10 to 15 are
    // guard.
    for (int y = 0; y < 3; ++y)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(image[y * 16 + k], k < 10 ? host::kPoisonByte : host::kGuardByte) << y << k;
    // The image ends at 3 * 16 = 48, so k = 1 tests the bytes directly touching it, image[-1] and
    // image[48].
    for (int k = 1; k <= host::kGuardZoneBytes; ++k) {
        EXPECT_EQ(image[-k], host::kGuardByte);
        EXPECT_EQ(image[48 + k - 1], host::kGuardByte);
    }
}

TEST(GuardedFrameDeathTest, WriteOutsideTheImageIsCaughtOnRelease) {
    struct Case {
        ptrdiff_t offset;
        const char* where;
    };
    // The offsets sit on the edges of each region: the first padding byte, the last one (offset
    // 47), the nearest and farthest bytes in front, and the first byte behind, which is reported
    // as distance 0.
    for (const Case c : {Case{10, "byte 10 of row 0, in its padding"},
                         Case{2 * 16 + 15, "byte 15 of row 2, in its padding"},
                         Case{-1, "1 bytes before the image"},
                         Case{-host::kGuardZoneBytes, "256 bytes before the image"},
                         Case{3 * 16, "0 bytes after the image"}}) {
        // The statement runs in a child process, so the damage and the abort leave this process
        // able to go on to the next case.
        EXPECT_DEATH(
            {
                PVideoFrame frame = host::AllocateFrame(10, 3, 16);
                frame->GetWritePtr()[c.offset] = 0;
                frame = PVideoFrame();
            },
            std::string("a frame of 3 rows of 10 bytes, pitch 16, was written outside its "
                        "image: ") +
                c.where)
            << c.offset;
    }
    // Writing the whole image, and only it, is what a frame is for.
    PVideoFrame frame = host::AllocateFrame(10, 3, 16);
    for (int y = 0; y < 3; ++y)
        std::memset(frame->GetWritePtr() + y * 16, 0, 10);
    frame = PVideoFrame();
}

// A released frame serves the next request of its geometry, poisoned again;
// a frame in use is never handed out twice, and one that outlives its pool
// is freed when released.
TEST(FramePool, ReusesReleasedFramesOfTheSameGeometry) {
    // Declared outside the block so that it is destroyed after the pool.
    PVideoFrame kept;
    {
        host::FramePool pool;
        PVideoFrame first = pool.Get(10, 3, 16);
        // Kept as a bare address for comparison, since holding a second reference would stop the
        // frame from being released.
        const uint8_t* first_image = first->GetReadPtr();
        std::memset(first->GetWritePtr(), 7, 10);
        PVideoFrame second = pool.Get(10, 3, 16);
        EXPECT_NE(second->GetReadPtr(), first_image);
        first = PVideoFrame();

        // Same pitch and height as the released frame, yet it must not receive that buffer,
        // because the row size is part of the geometry.
        PVideoFrame other = pool.Get(12, 3, 16);
        EXPECT_NE(other->GetReadPtr(), first_image);
        PVideoFrame again = pool.Get(10, 3, 16);
        EXPECT_EQ(again->GetReadPtr(), first_image);
        EXPECT_EQ(again->RefCount(), 1);
        EXPECT_NE(again->GetWritePtr(), nullptr);
        // The 7 written through the first frame must be gone.
        EXPECT_EQ(again->GetReadPtr()[0], host::kPoisonByte);
        kept = again;
    }
    // The block has ended and taken `again` with it, so `kept` is the sole reference and gets a
    // write pointer, into memory that must outlive the pool.
    std::memset(kept->GetWritePtr(), 1, 10);
    kept = PVideoFrame();
}

// Releasing a pooled frame returns it for reuse, so the guard check has to happen at that moment
// too. Offset 12 lies in row 0's padding, bytes 10 to 15.
TEST(FramePoolDeathTest, WriteOutsideAPooledFrameIsCaughtOnRelease) {
    host::FramePool pool;
    EXPECT_DEATH(
        {
            PVideoFrame frame = pool.Get(10, 3, 16);
            frame->GetWritePtr()[12] = 0;
            frame = PVideoFrame();
        },
        "a frame of 3 rows of 10 bytes, pitch 16, was written outside its image: byte 12 of "
        "row 0");
}

TEST(Host, ThrowErrorFormatsTheMessage) {
    ScriptEnvironment env;
    EXPECT_EQ(ErrorOf([&] { env.ThrowError("frame %d of %s", 5, "clip"); }), "frame 5 of clip");
    EXPECT_EQ(ErrorOf([&] { env.ThrowError("Kestrova:YUY2only"); }), "Kestrova:YUY2only");
}

// Sums its two named arguments, with -1 and 100 standing in for those not given, and counts the
// call through user_data, which must point to an int.
AVSValue Echo(AVSValue args, void* user_data, IScriptEnvironment*) {
    *static_cast<int*>(user_data) += 1;
    return args[1].AsInt(-1) + args[2].AsInt(100);
}

TEST(Host, InvokeBindsAndCallsTheCreateFunction) {
    ScriptEnvironment env;
    int calls = 0;
    env.AddFunction("Echo", "i[a]i[b]i", Echo, &calls);
    EXPECT_EQ(*env.FunctionSignature("Echo"), "i[a]i[b]i");
    const AVSValue args[] = {1, 5};
    // Names run parallel to the arguments, null marking a positional one. So 1 fills the unnamed
    // slot, 5 goes to b and a stays unset, giving -1 + 5 = 4; binding 5 by position to a would
    // give 105.
    const char* names[] = {nullptr, "b"};
    EXPECT_EQ(env.Invoke("Echo", args, names).AsInt(0), -1 + 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ErrorOf([&] { env.Invoke("Nothing", {}); }),
              "there is no function named \"Nothing\"");
    EXPECT_EQ(env.FunctionSignature("Nothing"), nullptr);
}

TEST(Host, LoadPluginErrorsNameThePath) {
    ScriptEnvironment env;
    // Matches just the part that names the path, leaving the rest of the message free.
    EXPECT_THAT(ErrorOf([&] { env.LoadPlugin("/nonexistent/kestrova.so"); }),
                HasSubstr("cannot load plugin \"/nonexistent/kestrova.so\""));
    EXPECT_EQ(ErrorOf([&] { env.LoadPlugin(KESTROVA_NO_ENTRY_MODULE_PATH); }),
              std::string("plugin \"") + KESTROVA_NO_ENTRY_MODULE_PATH +
                  "\" has no entry point _AvisynthPluginInit@4");
}

TEST(Host, MemoryClipServesParityAudioAndFrames) {
    VideoInfo vi = testing_support::Yuy2Info(4, 2, 2);
    vi.audio_samples_per_second = 48000;
    vi.sample_type = SAMPLE_INT16;
    vi.nchannels = 1;
    // Three mono samples of two bytes each match the six audio bytes passed to the clip.
    vi.num_audio_samples = 3;
    host::MemoryClip clip(vi,
                          {testing_support::MakeFrame(testing_support::MakeImage(4, 2, 1)),
                           testing_support::MakeFrame(testing_support::MakeImage(4, 2, 2))},
                          {true, false}, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(clip.GetParity(0));
    EXPECT_FALSE(clip.GetParity(1));
    // A frame number past the parity list yields false instead of an error.
    EXPECT_FALSE(clip.GetParity(7));

    uint8_t audio[8];
    ScriptEnvironment env;
    clip.GetAudio(audio, -1, 4, &env);  // one sample before the clip, all three of it
    EXPECT_EQ(std::vector<uint8_t>(audio, audio + 8),
              (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 5, 6}));

    EXPECT_EQ(clip.GetFrame(1, &env)->GetReadPtr()[0], 2);
    EXPECT_EQ(ErrorOf([&] { clip.GetFrame(2, &env); }), "MemoryClip: frame 2 is outside 0 .. 1");
    // The refused request for frame 2 is logged as well, while the parity and audio calls leave no
    // entry.
    EXPECT_EQ(clip.requests(), (std::vector<int>{1, 2}));
}

}  // namespace
