/*
 * Converts frames with libswscale into one reused output frame, either whole or one field at a
 * time. The constructor settles everything that depends on size, format and colour, including
 * whether the context is built for a frame or for a field; Convert then only picks rows and runs
 * it. The two must agree on the row count, so by_field_ and height_ stay fixed for the scaler's
 * life.
 */
#include "media/scaler.h"

#include "media/media_error.h"
#include "media/pixel_formats.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace media {

void FreeSwsContext::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

Scaler::Scaler(int width, int height, AVPixelFormat from, AVPixelFormat to, bool by_field,
               AVColorSpace matrix, bool full_range)
    : Scaler(width, height, from, matrix, width, height, to, matrix, by_field, full_range) {}

Scaler::Scaler(int from_width, int from_height, AVPixelFormat from, AVColorSpace from_matrix,
               int to_width, int to_height, AVPixelFormat to, AVColorSpace to_matrix, bool by_field,
               bool full_range)
    : frame_(NewFrame()),
      height_(from_height),
      by_field_(by_field && from_height % 4 == 0 && to_height % 4 == 0) {
    const int from_rows = by_field_ ? from_height / 2 : from_height;
    const int to_rows = by_field_ ? to_height / 2 : to_height;
    context_.reset(sws_getContext(from_width, from_rows, from, to_width, to_rows, to,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                  nullptr, nullptr));
    if (!context_)
        throw MediaError("libswscale cannot convert " + FormatName(from) + " to " + FormatName(to));
    const auto coefficients = [](AVColorSpace matrix) {
        // libswscale numbers its matrices as AVColorSpace does, hence the plain cast; only the
        // unspecified value is replaced.
        return sws_getCoefficients(matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(matrix));
    };
    const int range = full_range ? 1 : 0;
    // The last three are brightness, contrast and saturation; 1 << 16 is 1.0 in 16.16 fixed point,
    // so they change nothing.
    sws_setColorspaceDetails(context_.get(), coefficients(from_matrix), range,
                             coefficients(to_matrix), range, 0, 1 << 16, 1 << 16);
    // av_frame_get_buffer sizes the planes from these three fields, so they must be set first.
    frame_->format = to;
    frame_->width = to_width;
    frame_->height = to_height;
    Check(av_frame_get_buffer(frame_.get(), 0), "cannot make a frame for the conversion");
}

const AVFrame& Scaler::Convert(const AVFrame& source) {
    Check(av_frame_copy_props(frame_.get(), &source), "cannot convert a frame");
    if (!by_field_) {
        sws_scale(context_.get(), source.data, source.linesize, 0, height_, frame_->data,
                  frame_->linesize);
        return *frame_;
    }
    // Each field as a picture of its own: every other row, twice the stride.
    for (int field = 0; field < 2; ++field) {
        const uint8_t* from[4] = {};
        int from_stride[4] = {};
        uint8_t* to[4] = {};
        int to_stride[4] = {};
        // Source and result are walked separately because their plane counts can differ, as with
        // packed to planar; unused entries stay null.
        for (int p = 0; p < 4 && source.data[p]; ++p) {
            // With a stride of 736 bytes, field 1 starts at byte 736 and steps by 1472, so it
            // reads rows 1, 3, 5 and on.
            from[p] = source.data[p] + field * source.linesize[p];
            from_stride[p] = 2 * source.linesize[p];
        }
        for (int p = 0; p < 4 && frame_->data[p]; ++p) {
            to[p] = frame_->data[p] + field * frame_->linesize[p];
            to_stride[p] = 2 * frame_->linesize[p];
        }
        sws_scale(context_.get(), from, from_stride, 0, height_ / 2, to, to_stride);
    }
    return *frame_;
}

}  // namespace media
