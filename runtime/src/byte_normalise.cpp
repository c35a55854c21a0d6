// Bytes to normalised floats, sixteen bytes per step where the processor has 128-bit vectors.
#include "byte_normalise.hpp"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::kavra {

// Whole blocks of sixteen go through the vector loop and the scalar loop continues from the same
// i, so n = 35 gives two blocks and three single elements. Without vector support the scalar loop
// does everything from 0.
void normalise_bytes(const uint8_t* src, float* dst, size_t n, float mean, float sd) {
  size_t i = 0;
#if defined(__ARM_NEON)
  const float32x4_t m = vdupq_n_f32(mean), q = vdupq_n_f32(sd);
  // Comparing i + 16 with n keeps a block from reading or writing past the end.
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t b = vld1q_u8(src + i);
    const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_u8(vget_high_u8(b));
    const uint32x4_t w[4] = {vmovl_u16(vget_low_u16(lo)), vmovl_u16(vget_high_u16(lo)),
                             vmovl_u16(vget_low_u16(hi)), vmovl_u16(vget_high_u16(hi))};
    for (int k = 0; k < 4; ++k) vst1q_f32(dst + i + 4 * k, vdivq_f32(vsubq_f32(vcvtq_f32_u32(w[k]), m), q));
  }
#elif defined(__SSE2__)
  const __m128 m = _mm_set1_ps(mean), q = _mm_set1_ps(sd);
  const __m128i z = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Interleaving with zero bytes widens without sign: 200 becomes 0x00c8, not a negative number.
    // The values stay within 0 to 255, so the signed conversion to float below is exact.
    const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
    const __m128i w[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z), _mm_unpacklo_epi16(hi, z),
                          _mm_unpackhi_epi16(hi, z)};
    for (int k = 0; k < 4; ++k)
      _mm_storeu_ps(dst + i + 4 * k, _mm_div_ps(_mm_sub_ps(_mm_cvtepi32_ps(w[k]), m), q));
  }
#endif
  for (; i < n; ++i) dst[i] = (static_cast<float>(src[i]) - mean) / sd;
}

void normalise_bytes_reference(const uint8_t* src, float* dst, size_t n, const float table[256]) {
  for (size_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

}  // namespace morvane::kavra
