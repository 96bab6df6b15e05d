/*
 * Converts rows between packed 10-bit words and separate luma, U and V rows. Both directions
 * handle whole groups of six pixels with the word layout written out, then finish a narrower
 * remainder sample by sample through SampleAt. Packing also needs the source row, since it
 * replaces only the sample fields and carries the other bits over.
 */
#include "core/v210.h"

#include <cstring>

namespace kestrova {

namespace {

constexpr uint32_t kSampleMask = 0x3FF;
constexpr uint32_t kSpareBits = 0xC0000000;
constexpr int32_t kGroupPixels = 6;
constexpr int32_t kGroupBytes = 16;

// Assembling the word byte by byte keeps it little-endian on any host and needs no alignment of p.
// Each byte is widened to unsigned first, so the shift by 24 cannot overflow a signed int.
uint32_t LoadWord(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreWord(uint32_t word, uint8_t* p) {
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

// The shift comes before the mask, so for slot 2 the mask also drops bits 30 and 31.
uint16_t Field(uint32_t word, int slot) {
    return uint16_t(word >> (10 * slot) & kSampleMask);
}
uint32_t Fields(uint32_t first, uint32_t second, uint32_t third) {
    return (first & kSampleMask) | (second & kSampleMask) << 10 | (third & kSampleMask) << 20;
}

// Sample k of a row in UYVY order, in the planes: even samples are chroma,
// U and V by turns, odd ones luma.
template <class Sample>
Sample& SampleAt(int32_t k, Sample* luma, Sample* u, Sample* v) {
    // For example, k = 5 is luma[2], k = 4 is u[1] and k = 6 is v[1]. The reference lets unpacking
    // write through it and packing read.
    if (k % 2 != 0) return luma[k / 2];
    return k % 4 == 0 ? u[k / 4] : v[k / 4];
}

}  // namespace

void UnpackV210Row(const uint8_t* row, int32_t width, uint16_t* luma, uint16_t* u, uint16_t* v) {
    const int32_t groups = width / kGroupPixels;
    for (int32_t g = 0; g < groups; ++g) {
        const uint8_t* in = row + g * kGroupBytes;
        const uint32_t w0 = LoadWord(in), w1 = LoadWord(in + 4), w2 = LoadWord(in + 8),
                       w3 = LoadWord(in + 12);
        u[0] = Field(w0, 0);
        luma[0] = Field(w0, 1);
        v[0] = Field(w0, 2);
        luma[1] = Field(w1, 0);
        u[1] = Field(w1, 1);
        luma[2] = Field(w1, 2);
        v[1] = Field(w2, 0);
        luma[3] = Field(w2, 1);
        u[2] = Field(w2, 2);
        luma[4] = Field(w3, 0);
        v[2] = Field(w3, 1);
        luma[5] = Field(w3, 2);
        luma += 6;
        u += 3;
        v += 3;
    }
    // The last pixels, in part of a group.
    const uint8_t* const tail = row + groups * kGroupBytes;
    // Two samples a pixel: width 8 leaves 2 pixels after one group, so 4 samples, the last (k = 3)
    // in slot 0 of the second word. The plane pointers have already moved past the whole groups,
    // so k restarts at 0.
    const int32_t samples = 2 * (width - groups * kGroupPixels);
    for (int32_t k = 0; k < samples; ++k)
        SampleAt(k, luma, u, v) = Field(LoadWord(tail + 4 * (k / 3)), k % 3);
}

void PackV210Row(const uint8_t* source, const uint16_t* luma, const uint16_t* u, const uint16_t* v,
                 int32_t width, uint8_t* row) {
    const int32_t groups = width / kGroupPixels;
    const int64_t row_bytes = V210RowBytes(width);
    for (int32_t g = 0; g < groups; ++g) {
        const uint8_t* in = source + g * kGroupBytes;
        uint8_t* out = row + g * kGroupBytes;
        StoreWord((LoadWord(in) & kSpareBits) | Fields(u[0], luma[0], v[0]), out);
        StoreWord((LoadWord(in + 4) & kSpareBits) | Fields(luma[1], u[1], luma[2]), out + 4);
        StoreWord((LoadWord(in + 8) & kSpareBits) | Fields(v[1], luma[3], u[2]), out + 8);
        StoreWord((LoadWord(in + 12) & kSpareBits) | Fields(luma[4], v[2], luma[5]), out + 12);
        luma += 6;
        u += 3;
        v += 3;
    }
    // The last pixels go into a copy of the rest of the source row, padding
    // samples and words included.
    const int64_t done = int64_t{groups} * kGroupBytes;
    // Must precede the loop below, which reads each word back from the output to change one field
    // at a time. At width 6 it copies 112 bytes of padding and the loop does nothing.
    std::memcpy(row + done, source + done, size_t(row_bytes - done));
    uint8_t* const tail = row + done;
    const int32_t samples = 2 * (width - groups * kGroupPixels);
    for (int32_t k = 0; k < samples; ++k) {
        uint8_t* at = tail + 4 * (k / 3);
        const int shift = 10 * (k % 3);
        const uint32_t sample = SampleAt(k, luma, u, v) & kSampleMask;
        // Clears just this field before setting it, so samples already stored in the same word
        // survive.
        StoreWord((LoadWord(at) & ~(kSampleMask << shift)) | sample << shift, at);
    }
}

}  // namespace kestrova
