// CameraProjector::plainRow four directions at a time: plainAt's arithmetic in plainAt's order
// (this file is built without fused multiply-adds), with the C library's vector arc tangent.
#include <immintrin.h>

#include "rig/camera_model.h"

// libmvec's AVX2 variant of atan2 (the x86-64 vector function ABI), four lanes.
extern "C" __m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);

namespace vellara {

void plainRow_AVX2(const CameraModel& m, const double rotation[4], const double* sinAlpha,
                   const double* cosAlpha, double tanPhi, int n, double* u, double* v) {
    const __m256d cp = _mm256_set1_pd(rotation[0]), sp = _mm256_set1_pd(rotation[1]);
    const __m256d cr = _mm256_set1_pd(rotation[2]), sr = _mm256_set1_pd(rotation[3]);
    const __m256d ty = _mm256_set1_pd(tanPhi);
    const __m256d a = _mm256_set1_pd(m.lensA), b = _mm256_set1_pd(m.lensB), c = _mm256_set1_pd(m.lensC);
    const __m256d d = _mm256_set1_pd(1.0 - m.lensA - m.lensB - m.lensC);
    const __m256d angleScale = _mm256_set1_pd(m.angleScale), one = _mm256_set1_pd(1.0);
    const __m256d shiftX = _mm256_set1_pd(m.shiftX), shiftY = _mm256_set1_pd(m.shiftY);
    const __m256d scaleU = _mm256_set1_pd(m.scaleU), scaleV = _mm256_set1_pd(m.scaleV);
    const __m256d centerU = _mm256_set1_pd(m.centerU), centerV = _mm256_set1_pd(m.centerV);
    for (int i = 0; i + 4 <= n; i += 4) {
        const __m256d sx = _mm256_loadu_pd(sinAlpha + i), cz = _mm256_loadu_pd(cosAlpha + i);
        const __m256d y1 = _mm256_sub_pd(_mm256_mul_pd(cp, ty), _mm256_mul_pd(sp, cz));  // pitch
        const __m256d z1 = _mm256_add_pd(_mm256_mul_pd(cp, cz), _mm256_mul_pd(sp, ty));
        const __m256d x2 = _mm256_sub_pd(_mm256_mul_pd(cr, sx), _mm256_mul_pd(sr, y1));  // roll
        const __m256d y2 = _mm256_add_pd(_mm256_mul_pd(cr, y1), _mm256_mul_pd(sr, sx));
        const __m256d rho = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x2, x2), _mm256_mul_pd(y2, y2)));
        const __m256d r = _mm256_mul_pd(_ZGVdN4vv_atan2(rho, z1), angleScale);
        // lensRadius: r (((a r + b) r + c) r + d)
        const __m256d poly = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a, r), b), r), c), r), d);
        const __m256d k = _mm256_blendv_pd(_mm256_div_pd(_mm256_mul_pd(r, poly), rho), one,
                                           _mm256_cmp_pd(rho, _mm256_setzero_pd(), _CMP_EQ_OQ));
        _mm256_storeu_pd(u + i, _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(k, x2), shiftX), scaleU),
                                              centerU));
        _mm256_storeu_pd(v + i, _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(k, y2), shiftY), scaleV),
                                              centerV));
    }
}

}  // namespace vellara
