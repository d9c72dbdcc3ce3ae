// AVX2 twins of the correction's row functions: eight samples a step in 32-bit lanes, the
// same integer arithmetic as the C references, so the bytes are equal; the C bodies finish
// the rows' tails.
#include <immintrin.h>

#include "exposure/blend_correction.h"

namespace vellara {
namespace {

// Runs the row corrections and the luma averaging on AVX2 registers, with the instruction set
// enabled per function by this attribute, so a caller must know that the processor has it. The two
// corrections widen eight bytes to 32-bit lanes, compute there and narrow back with saturation;
// the averaging takes 64 luma samples a step in 16-bit lanes. Each function passes what is left of
// its row to the C body, which also handles rows too short for one step.
#define VELLARA_AVX2 __attribute__((target("avx2")))

// Eight 32-bit lanes narrowed to eight bytes, saturating to 0..255.
VELLARA_AVX2 inline void storeBytes(__m256i v, uint8_t* dst) {
    // Signed saturation to 16 bits keeps the sign and the order of large values, so the unsigned
    // pack after it ends at the same byte as a direct clamp: 70000 becomes 32767, then 255, and -5
    // becomes 0.
    const __m256i w = _mm256_packs_epi32(v, v);                         // 16-bit, per half
    const __m256i b = _mm256_packus_epi16(w, w);                        // 8-bit, per half
    // The packs work within each 128-bit half, which leaves samples 0 to 3 in dword 0 and samples
    // 4 to 7 in dword 4; the permutation puts the two side by side in the low eight bytes.
    const __m256i ordered = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(ordered));
}

VELLARA_AVX2 inline __m256i loadBytes(const uint8_t* src) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
}

}  // namespace

VELLARA_AVX2 void CorrectLumaRow_AVX2(const BlendCorrection& c, uint8_t* y, int n) {
    const __m256i a = _mm256_set1_epi32(c.ly), b = _mm256_set1_epi32(c.l0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(loadBytes(y + i), a), b);
        storeBytes(_mm256_srai_epi32(v, kCorrectionBits), y + i);
    }
    CorrectLumaRow_C(c, y + i, n - i);
}

VELLARA_AVX2 void CorrectChromaRows_AVX2(const BlendCorrection& c, uint8_t* u, uint8_t* v,
                                         const uint8_t* luma, int n) {
    const __m256i k128 = _mm256_set1_epi32(128), k16 = _mm256_set1_epi32(16);
    const __m256i half = _mm256_set1_epi32(1 << (kCorrectionBits - 1));
    const __m256i uu = _mm256_set1_epi32(c.uu), uv = _mm256_set1_epi32(c.uv), uy = _mm256_set1_epi32(c.uy);
    const __m256i vu = _mm256_set1_epi32(c.vu), vv = _mm256_set1_epi32(c.vv), vy = _mm256_set1_epi32(c.vy);
    // The rounding half joins the constant term once, outside the loop; the integer sum is the
    // same as in the C body.
    const __m256i u0 = _mm256_add_epi32(_mm256_set1_epi32(c.u0), half);
    const __m256i v0 = _mm256_add_epi32(_mm256_set1_epi32(c.v0), half);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i cu = _mm256_sub_epi32(loadBytes(u + i), k128);
        const __m256i cv = _mm256_sub_epi32(loadBytes(v + i), k128);
        const __m256i ly = _mm256_sub_epi32(loadBytes(luma + i), k16);
        __m256i su = _mm256_add_epi32(_mm256_mullo_epi32(uu, cu), _mm256_mullo_epi32(uv, cv));
        su = _mm256_add_epi32(_mm256_add_epi32(su, _mm256_mullo_epi32(uy, ly)), u0);
        __m256i sv = _mm256_add_epi32(_mm256_mullo_epi32(vu, cu), _mm256_mullo_epi32(vv, cv));
        sv = _mm256_add_epi32(_mm256_add_epi32(sv, _mm256_mullo_epi32(vy, ly)), v0);
        // Stored only after su and sv are both computed, as u and v are inputs to both.
        storeBytes(_mm256_add_epi32(k128, _mm256_srai_epi32(su, kCorrectionBits)), u + i);
        storeBytes(_mm256_add_epi32(k128, _mm256_srai_epi32(sv, kCorrectionBits)), v + i);
    }
    CorrectChromaRows_C(c, u + i, v + i, luma + i, n - i);
}

VELLARA_AVX2 void LumaAtChromaRow_AVX2(const uint8_t* row0, const uint8_t* row1, int lumaWidth, uint8_t* out) {
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    int i = 0;  // luma samples done
    for (; i + 64 <= lumaWidth; i += 64) {
        __m256i sums[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + i + 32 * h));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + i + 32 * h));
            // Pairs of neighbours summed into 16 bits, both rows, then the rounding.
            const __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
            // Four bytes and the rounding term reach at most 4 * 255 + 2 = 1022, so 16-bit lanes
            // cannot overflow.
            sums[h] = _mm256_srli_epi16(_mm256_add_epi16(s, two), 2);
        }
        // The pack interleaves the halves of the two sums as 0, 2, 1, 3 in 64-bit blocks; 0xD8
        // swaps the middle two back into row order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sums[0], sums[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2), packed);
    }
    // i is a multiple of 64, so i / 2 is exact and an odd last column is left to the C body.
    LumaAtChromaRow_C(row0 + i, row1 + i, lumaWidth - i, out + i / 2);
}

}  // namespace vellara
