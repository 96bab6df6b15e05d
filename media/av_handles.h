// Owning handles for the libav objects the media code holds: each frees its
// object the way its library says, and a null handle frees nothing.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace media {

struct FreeInputContext {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An output context's streams and chapters go with it; its AVIOContext does
// not (see FdIo).
struct FreeOutputContext {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct FreeCodecContext {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeDictionary {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, FreeInputContext>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, FreeOutputContext>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeCodecContext>;
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;

// An AVDictionary the libav calls that take AVDictionary** fill and empty.
class Dictionary {
  public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&dictionary_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    AVDictionary** address() { return &dictionary_; }
    AVDictionary* get() const { return dictionary_; }
    const char* Find(const char* key) const {
        const AVDictionaryEntry* entry = av_dict_get(dictionary_, key, nullptr, 0);
        return entry ? entry->value : nullptr;
    }

  private:
    AVDictionary* dictionary_ = nullptr;
};

// Throws std::bad_alloc when libav has no memory for the object.
FramePtr NewFrame();
PacketPtr NewPacket();

}  // namespace media
