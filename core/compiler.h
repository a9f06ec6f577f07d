// What depends on the compiler: vector extensions and the choice of
// instruction set at run time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// WAVEPROB_BASELINE_ONLY builds the baseline code alone, so that the tests
// can reach what processors without AVX2 run.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(WAVEPROB_BASELINE_ONLY)
#include <immintrin.h>
#define WAVEPROB_AVX2 1
#else
#define WAVEPROB_AVX2 0
#endif

// One clone per instruction set; the loader picks the best the processor has.
// Only whole-vector element-wise code goes behind it: no reassociation, no
// contraction into fused multiply-add (the build forbids it), so every clone
// gives the same bits.
#if WAVEPROB_AVX2 && !defined(__clang__)
#define WAVEPROB_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WAVEPROB_CLONES
#endif

namespace waveprob {

// Four doubles in one vector register, added and multiplied lane by lane
// (each lane an ordinary IEEE operation, so the lanes give the bits that
// four scalar variables would).
typedef double four_doubles __attribute__((vector_size(32), aligned(8)));
typedef double four_doubles_in_memory __attribute__((vector_size(32), aligned(8), may_alias));

// Unaligned loads and stores of four doubles, which memcpy may turn into
// two halves and a trip through the stack.
__attribute__((always_inline)) inline void load_four(four_doubles& v, const double* p) {
  v = *reinterpret_cast<const four_doubles_in_memory*>(p);
}
__attribute__((always_inline)) inline void store_four(double* p, const four_doubles& v) {
  *reinterpret_cast<four_doubles_in_memory*>(p) = v;
}

// Eight floats in one vector register (two on processors without AVX),
// lane by lane as eight scalar floats would give.
typedef float eight_floats __attribute__((vector_size(32), aligned(4)));
typedef float eight_floats_in_memory __attribute__((vector_size(32), aligned(4), may_alias));

__attribute__((always_inline)) inline void load_eight(eight_floats& v, const float* p) {
  v = *reinterpret_cast<const eight_floats_in_memory*>(p);
}
__attribute__((always_inline)) inline void store_eight(float* p, const eight_floats& v) {
  *reinterpret_cast<eight_floats_in_memory*>(p) = v;
}

}  // namespace waveprob
