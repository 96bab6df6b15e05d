// The OBS filter's frame callback beside the GStreamer element, one thread
// each, on the same woven 1080i frames in YUY2, I420 and NV12: time per
// frame of the callback (in place, on the frame OBS hands it) and of the
// element (a buffer pushed through a harness and its output pulled), the
// median of ROUNDS rounds, and their ratio. Then the timestamps of a few
// frames in and out of each, to show that neither holds a frame back.
//
// usage: kestrova_obs_bench MATERIAL_DIR   (ROUNDS=N, default 3)
// MATERIAL_DIR holds hd-testsrc2.yuyv and hd-mandelpan.yuyv, raw 1920x1080
// woven YUY2 frames, as bench-material.sh makes them.
#include <obs-module.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "obs/comb_filter.h"
#include "tests/support/gst_element.h"

const char* obs_module_text(const char* key) {
    return key;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 30;
constexpr uint64_t kFrameNs = 33366667;  // 30000/1001

struct Format {
    video_format obs;
    const char* gst;
    // The planes of a frame of this format, rows without padding.
    int planes;
    int rows[3];
    int row_bytes[3];
};

const Format kFormats[] = {
    {VIDEO_FORMAT_YUY2, "YUY2", 1, {kHeight}, {2 * kWidth}},
    {VIDEO_FORMAT_I420,
     "I420",
     3,
     {kHeight, kHeight / 2, kHeight / 2},
     {kWidth, kWidth / 2, kWidth / 2}},
    {VIDEO_FORMAT_NV12, "NV12", 2, {kHeight, kHeight / 2}, {kWidth, kWidth}},
};

// A YUY2 frame as `format`: the luma as it is, 4:2:0 chroma rows taken by
// field (chroma row c from luma row 4 * (c / 2) + c % 2).
std::vector<uint8_t> Convert(const std::vector<uint8_t>& yuy2, const Format& format) {
    if (format.obs == VIDEO_FORMAT_YUY2) return yuy2;
    std::vector<uint8_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            out.push_back(yuy2[size_t(y) * 2 * kWidth + 2 * size_t(x)]);
    const auto chroma = [&](int c, int m, int k) {
        const int y = 4 * (c / 2) + c % 2;
        return yuy2[size_t(y) * 2 * kWidth + 4 * size_t(m) + 1 + 2 * size_t(k)];
    };
    if (format.obs == VIDEO_FORMAT_NV12) {
        for (int c = 0; c < kHeight / 2; ++c)
            for (int m = 0; m < kWidth / 2; ++m)
                for (int k = 0; k < 2; ++k)
                    out.push_back(chroma(c, m, k));
    } else {
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < kHeight / 2; ++c)
                for (int m = 0; m < kWidth / 2; ++m)
                    out.push_back(chroma(c, m, k));
    }
    return out;
}

void CopyIntoFrame(const std::vector<uint8_t>& bytes, const Format& format,
                   obs_source_frame& frame) {
    const uint8_t* from = bytes.data();
    for (int p = 0; p < format.planes; ++p)
        for (int y = 0; y < format.rows[p]; ++y, from += format.row_bytes[p])
            std::memcpy(frame.data[p] + size_t(y) * frame.linesize[p], from,
                        size_t(format.row_bytes[p]));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds per frame of the OBS callback, the frame refilled between
// calls (untimed), as each frame OBS hands a filter is new.
double ObsMs(const std::vector<std::vector<uint8_t>>& frames, const Format& format, bool show) {
    const obs_source_info info = kestrova_obs::CombRepairInfo();
    obs_data_t* settings = obs_data_create();
    info.get_defaults(settings);
    void* filter = info.create(settings, nullptr);
    obs_source_frame* frame = obs_source_frame_create(format.obs, kWidth, kHeight);
    Clock::duration spent{};
    // The first frame of a size sizes the work buffers: untimed, as for the
    // element.
    CopyIntoFrame(frames[0], format, *frame);
    info.filter_video(filter, frame);
    for (size_t n = 0; n < frames.size(); ++n) {
        CopyIntoFrame(frames[n], format, *frame);
        frame->timestamp = n * kFrameNs;
        const Clock::time_point start = Clock::now();
        obs_source_frame* out = info.filter_video(filter, frame);
        spent += Clock::now() - start;
        if (show && n < 3)
            std::printf("  OBS %s frame %zu: in at %llu ns, out at %llu ns, %s frame\n", format.gst,
                        n, static_cast<unsigned long long>(n * kFrameNs),
                        static_cast<unsigned long long>(out->timestamp),
                        out == frame ? "the same" : "another");
    }
    obs_source_frame_destroy(frame);
    info.destroy(filter);
    obs_data_release(settings);
    return std::chrono::duration<double, std::milli>(spent).count() / double(frames.size());
}

// Milliseconds per frame of the element: push and pull, the input buffers
// made beforehand.
double GstMs(const std::vector<std::vector<uint8_t>>& frames, const Format& format, bool show) {
    testing_support::ElementHarness harness;
    std::string caps = testing_support::Yuy2Caps(kWidth, kHeight);
    caps.replace(caps.find("YUY2"), 4, format.gst);
    harness.SetCaps(caps);
    harness.Push(gst_buffer_new_memdup(frames[0].data(), frames[0].size()));
    harness.Pull();
    std::vector<GstBuffer*> buffers;
    for (size_t n = 0; n < frames.size(); ++n) {
        GstBuffer* buffer = gst_buffer_new_memdup(frames[n].data(), frames[n].size());
        GST_BUFFER_PTS(buffer) = n * kFrameNs;
        GST_BUFFER_DURATION(buffer) = kFrameNs;
        buffers.push_back(buffer);
    }
    Clock::duration spent{};
    for (size_t n = 0; n < buffers.size(); ++n) {
        const Clock::time_point start = Clock::now();
        harness.Push(buffers[n]);
        testing_support::GstRef<GstBuffer> out = harness.Pull();
        spent += Clock::now() - start;
        if (!out) {
            std::fprintf(stderr, "the element gave no buffer for %s frame %zu\n", format.gst, n);
            std::exit(1);
        }
        if (show && n < 3)
            std::printf("  GStreamer %s frame %zu: in at %llu ns, out at %llu ns\n", format.gst, n,
                        static_cast<unsigned long long>(n * kFrameNs),
                        static_cast<unsigned long long>(GST_BUFFER_PTS(out.get())));
    }
    return std::chrono::duration<double, std::milli>(spent).count() / double(buffers.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MATERIAL_DIR\n", argv[0]);
        return 2;
    }
    const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 3;
    if (const std::string problem = testing_support::StartGstreamerWithElement();
        !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    base_set_log_handler([](int, const char*, va_list, void*) {}, nullptr);
    std::printf("# 1920x1080 woven, %d frames a clip, one thread each, median of %d rounds\n",
                kFrames, rounds);
    std::printf("# %-14s %-6s %12s %12s %8s\n", "clip", "format", "OBS ms/frame", "gst ms/frame",
                "OBS/gst");
    bool shown = false;
    for (const char* clip : {"hd-testsrc2", "hd-mandelpan"}) {
        const std::string path = std::string(argv[1]) + "/" + clip + ".yuyv";
        std::ifstream file(path, std::ios::binary);
        std::vector<std::vector<uint8_t>> yuy2;
        for (int n = 0; n < kFrames; ++n) {
            std::vector<uint8_t> frame(size_t(2) * kWidth * kHeight);
            if (!file.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
                std::fprintf(stderr, "%s: not %d frames of 1920x1080 YUY2\n", path.c_str(),
                             kFrames);
                return 1;
            }
            yuy2.push_back(std::move(frame));
        }
        for (const Format& format : kFormats) {
            std::vector<std::vector<uint8_t>> frames;
            for (const auto& frame : yuy2)
                frames.push_back(Convert(frame, format));
            std::vector<double> obs, gst;
            for (int round = 0; round < rounds; ++round) {
                obs.push_back(ObsMs(frames, format, false));
                gst.push_back(GstMs(frames, format, false));
            }
            const double o = Median(obs), g = Median(gst);
            std::printf("  %-14s %-6s %12.3f %12.3f %8.3f\n", clip, format.gst, o, g, o / g);
        }
        if (!shown) {
            std::printf("# timestamps in and out (%s)\n", clip);
            for (const Format& format : kFormats) {
                std::vector<std::vector<uint8_t>> frames;
                for (int n = 0; n < 3; ++n)
                    frames.push_back(Convert(yuy2[size_t(n)], format));
                ObsMs(frames, format, true);
                GstMs(frames, format, true);
            }
            shown = true;
        }
    }
    return 0;
}
