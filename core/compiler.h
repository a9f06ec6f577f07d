// What depends on the compiler or the processor, in one place: attributes,
// vectors of four doubles and eight floats, exports, and the instruction
// sets the loops are built for (see core/each_variant.h).
#pragma once

#include <cstring>

// The GNU dialect (GCC, clang, MinGW-w64): vector extensions, attributes
// and instruction sets chosen per function.  WAVEPROB_PLAIN_CXX builds the
// code as any C++17 compiler without them (MSVC) must take it, so that the
// tests reach that code here too.
#if defined(__GNUC__) && !defined(WAVEPROB_PLAIN_CXX)
#define WAVEPROB_GNU 1
#else
#define WAVEPROB_GNU 0
#endif

#if defined(__x86_64__) || defined(_M_X64)
#define WAVEPROB_X86_64 1
#include <emmintrin.h>  // SSE2: every x86-64 processor has it, every compiler knows it
#else
#define WAVEPROB_X86_64 0
#endif

#if WAVEPROB_GNU
#define WAVEPROB_INLINE __attribute__((always_inline)) inline
#define WAVEPROB_RESTRICT __restrict
// MinGW-w64 names the printf its C++ library calls (its own, which knows
// %zu, unless told to take Microsoft's).
#if defined(__MINGW32__)
#define WAVEPROB_PRINTF(format_index, first_argument) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_argument)))
#else
#define WAVEPROB_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#endif
#define WAVEPROB_PRAGMA(text) _Pragma(#text)
#define WAVEPROB_UNROLL(n) WAVEPROB_PRAGMA(GCC unroll n)
#elif defined(_MSC_VER)
#define WAVEPROB_INLINE __forceinline
#define WAVEPROB_RESTRICT __restrict
#define WAVEPROB_PRINTF(format_index, first_argument)
#define WAVEPROB_UNROLL(n)
#else
#define WAVEPROB_INLINE inline
#define WAVEPROB_RESTRICT
#define WAVEPROB_PRINTF(format_index, first_argument)
#define WAVEPROB_UNROLL(n)
#endif

// The symbol a host looks up in a plug-in; everything else stays hidden.
#if defined(_WIN32)
#define WAVEPROB_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define WAVEPROB_EXPORT __attribute__((visibility("default")))
#else
#define WAVEPROB_EXPORT
#endif

// The AVX2 variant of the loops: GCC builds single functions for an
// instruction set the build as a whole does not assume, so that one binary
// runs everywhere and uses AVX2 where the processor has it.  Not clang yet:
// under AddressSanitizer its AVX2 code (clang 14, functions made AVX2 by
// `#pragma clang attribute`) stored 32-byte registers to stack slots
// aligned to 16 bytes only, and crashed.
#if WAVEPROB_GNU && WAVEPROB_X86_64 && !defined(__clang__)
#define WAVEPROB_AVX2_VARIANT 1
#include <immintrin.h>
#define WAVEPROB_AVX2_BEGIN WAVEPROB_PRAGMA(GCC push_options) WAVEPROB_PRAGMA(GCC target("avx2"))
#define WAVEPROB_AVX2_END WAVEPROB_PRAGMA(GCC pop_options)
// The argument where the build has the AVX2 variant, else a null pointer.
#define WAVEPROB_IF_AVX2(x) (x)
#else
#define WAVEPROB_AVX2_VARIANT 0
#define WAVEPROB_IF_AVX2(x) nullptr
#endif

// The portable variant of the loops: the baseline's code on lane arrays
// (portable_lanes below) instead of the GNU vector types, as a compiler
// without the GNU extensions builds it, so that the tests reach that code
// here too.  Where the compiler has no GNU extensions it is the baseline.
#if WAVEPROB_GNU
#define WAVEPROB_PORTABLE_VARIANT 1
#define WAVEPROB_IF_PORTABLE(x) (x)
#else
#define WAVEPROB_PORTABLE_VARIANT 0
#define WAVEPROB_IF_PORTABLE(x) nullptr
#endif

namespace waveprob {

// Whether the processor and the operating system run AVX2 code (the
// compiler's own test checks that the system saves the 256-bit registers).
inline bool processor_has_avx2() {
#if WAVEPROB_AVX2_VARIANT
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

template <typename T>
struct type_of {
  using type = T;
};

// Which variant of the loops for_this_processor picks: the best this
// processor runs, unless the tests force another (tests/loop_variant_main.cpp
// sets it before any test runs, so that one test binary runs each variant).
// Nothing else sets it.
enum class loop_variant { best, baseline, portable };
inline loop_variant& forced_loop_variant() {
  static loop_variant forced = loop_variant::best;
  return forced;
}

// The table of loops for this processor, from the variants this build has
// (`avx2` and `portable` are null where it has none), chosen at the first
// call for each kind of table: a source passes the same tables every time.
template <typename Table>
const Table& pick_loops(const Table& baseline, const Table* avx2, const Table* portable) {
  switch (forced_loop_variant()) {
    case loop_variant::baseline:
      return baseline;
    case loop_variant::portable:
      return portable ? *portable : baseline;
    case loop_variant::best:
      break;
  }
  return avx2 && processor_has_avx2() ? *avx2 : baseline;
}
template <typename Table>
const Table& for_this_processor(const Table& baseline, const typename type_of<Table>::type* avx2,
                                const typename type_of<Table>::type* portable) {
  static const Table& chosen = pick_loops(baseline, avx2, portable);
  return chosen;
}

// A hint that *p will be read soon.
inline void prefetch(const void* p) {
#if WAVEPROB_GNU
  __builtin_prefetch(p);
#elif WAVEPROB_X86_64
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// The same vectors as arrays, each operation written out lane by lane:
// the same IEEE operations, so the same bits, left to the compiler to
// vectorise.  What a compiler without the GNU vector extensions (MSVC)
// builds the loops with, and the loops' portable variant everywhere
// (core/each_variant.h).
namespace portable_lanes {

template <typename T, int N>
struct lanes {
  T lane[N];
  T& operator[](int k) { return lane[k]; }
  T operator[](int k) const { return lane[k]; }
};

template <typename T, int N, typename Op>
inline lanes<T, N> lane_by_lane(const lanes<T, N>& a, const lanes<T, N>& b, Op op) {
  lanes<T, N> r;
  for (int k = 0; k < N; ++k) r[k] = op(a[k], b[k]);
  return r;
}
template <typename T, int N>
inline lanes<T, N> broadcast(T x) {
  lanes<T, N> r;
  for (int k = 0; k < N; ++k) r[k] = x;
  return r;
}

#define WAVEPROB_LANE_OPERATOR(op)                                             \
  template <typename T, int N>                                                 \
  inline lanes<T, N> operator op(const lanes<T, N>& a, const lanes<T, N>& b) { \
    return lane_by_lane(a, b, [](T x, T y) { return x op y; });                \
  }                                                                            \
  template <typename T, int N>                                                 \
  inline lanes<T, N> operator op(T a, const lanes<T, N>& b) {                  \
    return broadcast<T, N>(a) op b;                                            \
  }                                                                            \
  template <typename T, int N>                                                 \
  inline lanes<T, N> operator op(const lanes<T, N>& a, T b) {                  \
    return a op broadcast<T, N>(b);                                            \
  }
WAVEPROB_LANE_OPERATOR(+)
WAVEPROB_LANE_OPERATOR(-)
WAVEPROB_LANE_OPERATOR(*)
WAVEPROB_LANE_OPERATOR(/)
#undef WAVEPROB_LANE_OPERATOR

template <typename T, int N>
inline lanes<T, N> operator-(const lanes<T, N>& a) {
  lanes<T, N> r;
  for (int k = 0; k < N; ++k) r[k] = -a[k];
  return r;
}

using four_doubles = lanes<double, 4>;
using eight_floats = lanes<float, 8>;

inline void load_four(four_doubles& v, const double* p) { std::memcpy(&v, p, sizeof v); }
inline void store_four(double* p, const four_doubles& v) { std::memcpy(p, &v, sizeof v); }
inline void load_eight(eight_floats& v, const float* p) { std::memcpy(&v, p, sizeof v); }
inline void store_eight(float* p, const eight_floats& v) { std::memcpy(p, &v, sizeof v); }

inline void clamp_lanes(four_doubles& x, const four_doubles& bound) {
  for (int k = 0; k < 4; ++k) {
    x[k] = x[k] > -bound[k] ? x[k] : -bound[k];
    x[k] = x[k] < bound[k] ? x[k] : bound[k];
  }
}

// v[i][j] becomes v[j][i]: eight rows of eight floats turned into columns.
inline void transpose_eight(eight_floats* v) {
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      const float x = v[i][j];
      v[i][j] = v[j][i];
      v[j][i] = x;
    }
}

}  // namespace portable_lanes

#if WAVEPROB_GNU

// Four doubles in one vector register, added and multiplied lane by lane
// (each lane an ordinary IEEE operation, so the lanes give the bits that
// four scalar variables would).
typedef double four_doubles __attribute__((vector_size(32), aligned(8)));
typedef double four_doubles_in_memory __attribute__((vector_size(32), aligned(8), may_alias));

// Unaligned loads and stores of four doubles, which memcpy may turn into
// two halves and a trip through the stack.
WAVEPROB_INLINE void load_four(four_doubles& v, const double* p) {
  v = *reinterpret_cast<const four_doubles_in_memory*>(p);
}
WAVEPROB_INLINE void store_four(double* p, const four_doubles& v) {
  *reinterpret_cast<four_doubles_in_memory*>(p) = v;
}

// Eight floats in one vector register (two on processors without AVX),
// lane by lane as eight scalar floats would give.
typedef float eight_floats __attribute__((vector_size(32), aligned(4)));
typedef float eight_floats_in_memory __attribute__((vector_size(32), aligned(4), may_alias));

WAVEPROB_INLINE void load_eight(eight_floats& v, const float* p) {
  v = *reinterpret_cast<const eight_floats_in_memory*>(p);
}
WAVEPROB_INLINE void store_eight(float* p, const eight_floats& v) {
  *reinterpret_cast<eight_floats_in_memory*>(p) = v;
}

// Lanes of a and b (0 - 7 a's, 8 - 15 b's) picked by constant indices.
#ifdef __clang__
#define WAVEPROB_PICK_EIGHT(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
typedef int eight_lane_indices __attribute__((vector_size(32)));
#define WAVEPROB_PICK_EIGHT(a, b, ...) __builtin_shuffle(a, b, eight_lane_indices{__VA_ARGS__})
#endif

// v[i][j] becomes v[j][i]: eight rows of eight floats turned into columns,
// in three rounds of interleaving (pairs of lanes, then pairs of pairs,
// then halves), 24 shuffles.
WAVEPROB_INLINE void transpose_eight(eight_floats* v) {
  eight_floats t[8], s[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = WAVEPROB_PICK_EIGHT(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = WAVEPROB_PICK_EIGHT(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4)
    for (int h = 0; h < 2; ++h) {
      s[i + 2 * h] = WAVEPROB_PICK_EIGHT(t[i + h], t[i + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      s[i + 2 * h + 1] = WAVEPROB_PICK_EIGHT(t[i + h], t[i + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  for (int j = 0; j < 4; ++j) {
    v[j] = WAVEPROB_PICK_EIGHT(s[j], s[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[j + 4] = WAVEPROB_PICK_EIGHT(s[j], s[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}
#undef WAVEPROB_PICK_EIGHT

// Lane by lane, x = min(max(x, -bound), bound), each as the comparison
// written (a NaN lane becomes -bound).
WAVEPROB_INLINE void clamp_lanes(four_doubles& x, const four_doubles& bound) {
  x = x > -bound ? x : -bound;
  x = x < bound ? x : bound;
}

#else

using portable_lanes::clamp_lanes;
using portable_lanes::eight_floats;
using portable_lanes::four_doubles;
using portable_lanes::load_eight;
using portable_lanes::load_four;
using portable_lanes::store_eight;
using portable_lanes::store_four;
using portable_lanes::transpose_eight;

#endif

}  // namespace waveprob
