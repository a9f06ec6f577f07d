/*
 * Every entry point below hands its arguments, unchanged, to the table of loops that chosen()
 * picks for the running processor; those tables are built by including
 * core/window_statistics_loops.h once for each instruction set through core/each_variant.h. Two
 * functions step around that choice: append_selected_magnitudes_row_by_row always runs the
 * baseline table, and selected_positions is written here with SSE2 intrinsics rather than taken
 * from a table. Results do not depend on the table chosen, as each element is computed on its own
 * in a fixed order.
 */
#include "core/window_statistics.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/compiler.h"

namespace waveprob::window_statistics {
namespace {

#if WAVEPROB_X86_64
// How many of the four bits of a pattern are set.
constexpr unsigned char bits_set[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

// The loops built for each instruction set, one table each.
struct loops {
  // Each variant's table is built by listing its functions in order, so the order of these fields
  // must match that list in core/window_statistics_loops.h; two entries of the same signature in
  // swapped places would compile and silently call the wrong loop.
  void (*window_sums)(double*, const double* const*, int, std::size_t);
  void (*window_sums_at)(double*, const double* const*, int, const std::uint32_t*, std::size_t);
  void (*window_square_sums_at)(double*, const double* const*, int, const std::uint32_t*,
                                std::size_t);
  void (*squares)(double*, const double*, std::size_t);
  void (*mask_magnitudes_at_least)(double*, const double*, double, std::size_t);
  void (*append_selected_magnitudes)(double*, std::size_t, std::size_t*, const double*,
                                     const double*, std::ptrdiff_t, std::size_t, std::ptrdiff_t);
  std::size_t (*count_selected_values)(const double*, std::size_t);
  void (*add_selected_counts_by_row)(std::size_t*, const double*, std::ptrdiff_t, std::size_t,
                                     std::ptrdiff_t);
  void (*local_energies)(double*, double*, const double*, const double*, const double*,
                         const double*, double, std::size_t);
  void (*settled_square_roots)(double*, std::uint8_t*, const double*, std::size_t);
  void (*energies_and_roots)(double*, double*, std::uint8_t*, const double*, const double*,
                             const double*, double, std::size_t);
  // Returns how many elements were flagged in check, so a caller can skip the redo pass when it is
  // zero.
  std::size_t (*probabilities)(double*, double*, std::uint8_t*, const double*, const double*,
                               const double*, const double*, double, const double*, const double*,
                               double, double, double, std::size_t);
};

// Names the file that each_variant.h includes once per variant, so it must be defined before that
// include.
#define WAVEPROB_LOOPS "core/window_statistics_loops.h"
#include "core/each_variant.h"

// The baseline table is passed by reference as the fallback; the AVX2 and portable tables are
// passed by address through macros tied to the build.
const loops& chosen() {
  return for_this_processor(baseline::table, WAVEPROB_IF_AVX2(&avx2::table),
                            WAVEPROB_IF_PORTABLE(&portable::table));
}

}  // namespace

// Each wrapper asks chosen() on every call, so these are thin forwards with no state of their own.
void window_sums(double* S, const double* const* column, int h, std::size_t n) {
  chosen().window_sums(S, column, h, n);
}

void window_sums_at(double* S, const double* const* column, int h, const std::uint32_t* rows,
                    std::size_t count) {
  chosen().window_sums_at(S, column, h, rows, count);
}

void window_square_sums_at(double* S, const double* const* column, int h, const std::uint32_t* rows,
                           std::size_t count) {
  chosen().window_square_sums_at(S, column, h, rows, count);
}

void squares(double* out, const double* x, std::size_t n) { chosen().squares(out, x, n); }

void mask_magnitudes_at_least(double* out, const double* x, double bound, std::size_t n) {
  chosen().mask_magnitudes_at_least(out, x, bound, n);
}

void append_selected_magnitudes(double* lists, std::size_t list_stride, std::size_t* filled,
                                const double* class_map, const double* x, std::ptrdiff_t stride,
                                std::size_t rows, std::ptrdiff_t cols) {
  chosen().append_selected_magnitudes(lists, list_stride, filled, class_map, x, stride, rows, cols);
}

void append_selected_magnitudes_row_by_row(double* lists, std::size_t list_stride,
                                           std::size_t* filled, const double* class_map,
                                           const double* x, std::ptrdiff_t stride, std::size_t rows,
                                           std::ptrdiff_t cols) {
  // Fixed to the baseline table whatever the processor, so a test can compare the AVX2 blocks of
  // four columns against the plain row-by-row loop on the same input.
  baseline::table.append_selected_magnitudes(lists, list_stride, filled, class_map, x, stride, rows,
                                             cols);
}

std::size_t count_selected_values(const double* x, std::size_t n) {
  return chosen().count_selected_values(x, n);
}

void add_selected_counts_by_row(std::size_t* counts, const double* x, std::ptrdiff_t stride,
                                std::size_t rows, std::ptrdiff_t cols) {
  chosen().add_selected_counts_by_row(counts, x, stride, rows, cols);
}

void local_energies(double* E, double* root, const double* S, const double* d, const double* c,
                    const double* heights, double width, std::size_t n) {
  chosen().local_energies(E, root, S, d, c, heights, width, n);
}

void settled_square_roots(double* root, std::uint8_t* settled, const double* E, std::size_t n) {
  chosen().settled_square_roots(root, settled, E, n);
}

void energies_and_roots(double* E, double* root, std::uint8_t* settled, const double* S,
                        const double* d, const double* c, double area, std::size_t n) {
  chosen().energies_and_roots(E, root, settled, S, d, c, area, n);
}

std::size_t probabilities(double* out, double* E, std::uint8_t* check, const double* S,
                          const double* d, const double* c, const double* heights, double width,
                          const double* likelihood, const double* prior, double lr_last,
                          double pr_last, double factor, std::size_t n) {
  return chosen().probabilities(out, E, check, S, d, c, heights, width, likelihood, prior, lr_last,
                                pr_last, factor, n);
}

std::size_t selected_positions(const double* x, std::size_t n, std::uint32_t* positions) {
  std::size_t count = 0, i = 0;
#if WAVEPROB_X86_64
  // Four values at a time: their pattern of ones picks, from a table, which
  // of the four positions to keep.  All four are stored; the count advances
  // by the kept ones only, and count <= i keeps the store within n entries.
  alignas(16) static const std::uint32_t kept[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  const __m128d one = _mm_set1_pd(1.0);
  for (; i + 4 <= n; i += 4) {
    // Each lane equal to 1.0 becomes all ones, and a NaN lane compares false, matching
    // is_selected; movemask packs those lanes into two bits.
    const int low = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(x + i), one));
    const int high = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(x + i + 2), one));
    // Bits 0 and 1 are lanes i and i+1, bits 2 and 3 are lanes i+2 and i+3. For x[8..11] = {1, 0,
    // 1, 1}: low = 1, high = 3, pattern = 13, kept[13] = {0, 2, 3, 0}, so 8, 10, 11, 8 are stored
    // and count grows by bits_set[13] = 3.
    const int pattern = low | high << 2;
    const __m128i base = _mm_set1_epi32(static_cast<int>(i));
    const __m128i chosen =
        _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(kept[pattern])), base);
    // The fourth entry stored past the kept ones lies beyond the count, so the next store or the
    // caller's count makes it harmless.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + count), chosen);
    count += bits_set[pattern];
  }
#endif
  // Same scheme one value at a time: position i is written at every step, and an unselected one is
  // overwritten by the next store.
  for (; i < n; ++i) {
    positions[count] = static_cast<std::uint32_t>(i);
    count += is_selected(x[i]);
  }
  return count;
}

}  // namespace waveprob::window_statistics
