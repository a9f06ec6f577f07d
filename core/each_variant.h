// Includes the file named by WAVEPROB_LOOPS once for each instruction set
// this build has loops for, with WAVEPROB_VARIANT the name of the
// namespace its code goes into:
//   baseline  every processor of the architecture (SSE2 on x86-64, NEON
//             on 64-bit ARM) and every compiler;
//   avx2      x86-64 processors with AVX2, built by GCC (and MinGW-w64's
//             GCC; see WAVEPROB_AVX2_VARIANT in core/compiler.h): every
//             function of this copy is built for AVX2.
//   portable  the baseline's code on the lane arrays of portable_lanes
//             (core/compiler.h) instead of the GNU vector types, as a
//             compiler without the GNU extensions (MSVC) builds it; where
//             the compiler has none, that is the baseline itself.  Picked
//             only when the tests force it.
// The loops file (no include guard) defines its functions in that
// namespace and ends with `table`, a table of pointers to them; the source
// includes this inside an unnamed namespace, so that nothing built for
// AVX2 can stand in for baseline code elsewhere, picks one table with
// for_this_processor (core/compiler.h) and calls through it.  Standard
// headers go into the source before this, so that only the loops
// themselves are built for AVX2.
// No variant changes a result: the loops are whole-vector, element-wise
// code in a fixed order, without fused multiply-add.

#define WAVEPROB_VARIANT baseline
#define WAVEPROB_VARIANT_IS_AVX2 0
#include WAVEPROB_LOOPS
#undef WAVEPROB_VARIANT_IS_AVX2
#undef WAVEPROB_VARIANT

#if WAVEPROB_AVX2_VARIANT
#define WAVEPROB_VARIANT avx2
#define WAVEPROB_VARIANT_IS_AVX2 1
WAVEPROB_AVX2_BEGIN
#include WAVEPROB_LOOPS
WAVEPROB_AVX2_END
#undef WAVEPROB_VARIANT_IS_AVX2
#undef WAVEPROB_VARIANT
#endif

#if WAVEPROB_PORTABLE_VARIANT
namespace portable {
using ::waveprob::portable_lanes::clamp_lanes;
using ::waveprob::portable_lanes::eight_floats;
using ::waveprob::portable_lanes::four_doubles;
using ::waveprob::portable_lanes::load_eight;
using ::waveprob::portable_lanes::load_four;
using ::waveprob::portable_lanes::store_eight;
using ::waveprob::portable_lanes::store_four;
using ::waveprob::portable_lanes::transpose_eight;
}  // namespace portable
#define WAVEPROB_VARIANT portable
#define WAVEPROB_VARIANT_IS_AVX2 0
#include WAVEPROB_LOOPS
#undef WAVEPROB_VARIANT_IS_AVX2
#undef WAVEPROB_VARIANT
#endif

#undef WAVEPROB_LOOPS
