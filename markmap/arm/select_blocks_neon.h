// NEON's blocks for the selection over bit planes (select_bits.h): the tests
// and stores that make the planes and write them back take 64 mark bytes at a
// time, four vectors of 16. NEON has no byte movemask: a de-interleaving load
// of the 64 bytes puts bytes 4i .. 4i + 3 in lane i of four vectors, whose
// compare masks shift and insert into one nibble a lane, and a narrowing
// shift packs two lanes' nibbles into each byte of the 64-bit mask.
// Included by the NEON files alone, each of which gets its own copy (an
// anonymous namespace).
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace kestrova::neon {
namespace {

constexpr int32_t kLanes = 16;  // bytes per vector

struct Blocks {
    using Vector = uint8x16_t;

    static Vector Splat(uint8_t byte) { return vdupq_n_u8(byte); }

    // One bit per byte of the 64 from p: where `match` (of a vector) holds.
    template <class Match>
    static uint64_t Bits(const uint8_t* p, Match match) {
        const uint8x16x4_t bytes = vld4q_u8(p);
        const uint8x16_t m0 = match(bytes.val[0]), m1 = match(bytes.val[1]);
        const uint8x16_t m2 = match(bytes.val[2]), m3 = match(bytes.val[3]);
        // Bits 7 .. 4 of lane i: the masks of bytes 4i + 3 .. 4i, and again
        // in bits 3 .. 0.
        const uint8x16_t pairs01 = vsriq_n_u8(m1, m0, 1);
        const uint8x16_t pairs23 = vsriq_n_u8(m3, m2, 1);
        const uint8x16_t quads = vsriq_n_u8(pairs23, pairs01, 2);
        const uint8x16_t nibbles = vsriq_n_u8(quads, quads, 4);
        const uint8x8_t packed = vshrn_n_u16(vreinterpretq_u16_u8(nibbles), 4);
        return vget_lane_u64(vreinterpret_u64_u8(packed), 0);
    }
    static uint64_t EqualBits(const uint8_t* p, Vector value) {
        return Bits(p, [&](Vector bytes) { return vceqq_u8(bytes, value); });
    }
    static uint64_t BitBits(const uint8_t* p, Vector bit) {
        return Bits(p, [&](Vector bytes) { return vceqq_u8(vandq_u8(bytes, bit), bit); });
    }

    // The bytes of 64 bits, four vectors of 16 from p, where they are set:
    // each vector's two bytes of bits spread over eight lanes each by a
    // table lookup, and the bit of each lane tested.
    static void SetWhere(uint8_t* p, uint64_t bits, uint8_t value) {
        static constexpr uint8_t kBitOfLane[kLanes] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                       1, 2, 4, 8, 16, 32, 64, 128};
        const Vector v = Splat(value);
        const Vector each = vld1q_u8(kBitOfLane);
        const uint8x16_t bit_bytes = vreinterpretq_u8_u64(vdupq_n_u64(bits));
        for (int quarter = 0; quarter < 4; ++quarter) {
            uint8_t* q = p + quarter * kLanes;
            const uint8x16_t index =
                vcombine_u8(vdup_n_u8(uint8_t(2 * quarter)), vdup_n_u8(uint8_t(2 * quarter + 1)));
            const Vector set = vtstq_u8(vqtbl1q_u8(bit_bytes, index), each);
            vst1q_u8(q, vbslq_u8(set, v, vld1q_u8(q)));
        }
    }
};

}  // namespace
}  // namespace kestrova::neon
