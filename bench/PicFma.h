#pragma once
// A multiply-add loop that works from registers only: the arithmetic peak of one core, and, run on N
// threads at once, the best speed-up that a compute-bound kernel can hope for on this machine (shared
// cores, frequency drop when every core is busy). Benchmarks of parallel phases compare their own
// speed-up with it.
//
// With AVX2 and FMA (chosen at run time; the build does not require them): 12 independent 8-float
// accumulators, enough to cover the latency of two FMA units. Without them: the same arithmetic,
// portable, well below peak. AVX-512 is left aside: our kernels use 256-bit vectors, and their peak is
// the relevant one.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Floating-point operations per iteration of BouclePicFma: 12 accumulators x 8 floats x (multiply + add).
inline constexpr int64_t FlopsParIterationPicFma = 12 * 8 * 2;

namespace pic_fma {

inline constexpr float Facteur = 0.9999f; // a = a * Facteur + Terme converges to 1: no overflow, no subnormal
inline constexpr float Terme = 1.0e-4f;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) inline double BoucleAvx2(int64_t iterations) {
    const __m256 m = _mm256_set1_ps(Facteur);
    const __m256 c = _mm256_set1_ps(Terme);
    __m256 a0 = _mm256_set1_ps(0.0f), a1 = _mm256_set1_ps(0.1f), a2 = _mm256_set1_ps(0.2f);
    __m256 a3 = _mm256_set1_ps(0.3f), a4 = _mm256_set1_ps(0.4f), a5 = _mm256_set1_ps(0.5f);
    __m256 a6 = _mm256_set1_ps(0.6f), a7 = _mm256_set1_ps(0.7f), a8 = _mm256_set1_ps(0.8f);
    __m256 a9 = _mm256_set1_ps(0.9f), a10 = _mm256_set1_ps(1.1f), a11 = _mm256_set1_ps(1.2f);
    for (int64_t i = 0; i < iterations; ++i) {
        a0 = _mm256_fmadd_ps(a0, m, c);
        a1 = _mm256_fmadd_ps(a1, m, c);
        a2 = _mm256_fmadd_ps(a2, m, c);
        a3 = _mm256_fmadd_ps(a3, m, c);
        a4 = _mm256_fmadd_ps(a4, m, c);
        a5 = _mm256_fmadd_ps(a5, m, c);
        a6 = _mm256_fmadd_ps(a6, m, c);
        a7 = _mm256_fmadd_ps(a7, m, c);
        a8 = _mm256_fmadd_ps(a8, m, c);
        a9 = _mm256_fmadd_ps(a9, m, c);
        a10 = _mm256_fmadd_ps(a10, m, c);
        a11 = _mm256_fmadd_ps(a11, m, c);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
                                                 _mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7))),
                                   _mm256_add_ps(_mm256_add_ps(a8, a9), _mm256_add_ps(a10, a11)));
    alignas(32) float v[8];
    _mm256_store_ps(v, s);
    double total = 0;
    for (const float x : v)
        total += x;
    return total;
}
#endif

inline double BouclePortable(int64_t iterations) {
    float a[12 * 8];
    for (int k = 0; k < 12 * 8; ++k)
        a[k] = static_cast<float>(k) * 0.01f;
    for (int64_t i = 0; i < iterations; ++i)
        for (float& x : a)
            x = x * Facteur + Terme;
    double total = 0;
    for (const float x : a)
        total += x;
    return total;
}

} // namespace pic_fma

// Runs `iterations` iterations of FlopsParIterationPicFma operations; the result only keeps the compiler
// from dropping the work.
inline double BouclePicFma(int64_t iterations) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2)
        return pic_fma::BoucleAvx2(iterations);
#endif
    return pic_fma::BouclePortable(iterations);
}
