// libswscale's conversion of decoded frames to a format the filter takes
// (--pix-fmt), or of a later part of another size to the first's
// (--on-change scale), field by field for interlaced video so that the two
// fields' samples never mix.
#pragma once

#include <memory>

#include "media/av_handles.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace media {

struct FreeSwsContext {
    void operator()(SwsContext* context) const;
};

class Scaler {
  public:
    // Frames of width x height in `from` to the same size in `to`. By field
    // when `by_field` and the height allows it (see by_field()). `matrix` and
    // `full_range` are the source's; the result keeps them (an RGB source
    // gets `matrix`, which must then be a YUV one). Throws MediaError.
    Scaler(int width, int height, AVPixelFormat from, AVPixelFormat to, bool by_field,
           AVColorSpace matrix, bool full_range);
    // Frames of from_width x from_height in `from`, their samples in
    // `from_matrix`, resampled to to_width x to_height in `to` and
    // `to_matrix`, at the range `full_range` says.
    Scaler(int from_width, int from_height, AVPixelFormat from, AVColorSpace from_matrix,
           int to_width, int to_height, AVPixelFormat to, AVColorSpace to_matrix, bool by_field,
           bool full_range);

    // Converts `source` into a frame of the scaler's own, valid until the
    // next call; its properties (timestamps, flags, side data) are the
    // source's. Throws MediaError.
    const AVFrame& Convert(const AVFrame& source);

    // Whether each field is converted on its own: interlaced video whose
    // heights are multiples of 4, so each field has whole 4:2:0 chroma rows.
    bool by_field() const { return by_field_; }

  private:
    std::unique_ptr<SwsContext, FreeSwsContext> context_;
    FramePtr frame_;
    int height_;  // of the frames converted
    bool by_field_;
};

}  // namespace media
