/*
 * Wraps the engine's inner loops (wavelet analysis and synthesis down and across, band moments,
 * mask flags, window sums, table indices and shrinkage) as plain functions that forward to one
 * table of loops, picked for the running processor by chosen(). Each instruction set's table is
 * filled from the same loop bodies, so callers see one signature whichever table serves them. Two
 * loops are written here directly: flagged_rows lists the rows of a column whose mask flag is set,
 * and energies_at recomputes window energies at just those rows, summing in the same order as
 * window_sums_down.
 */
#include "engine/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/compiler.h"

namespace waveprob::engine::kernels {
namespace {

// Written as the processor's max and min compare (x > b ? x : b), so that
// they vectorise to one instruction each.
WAVEPROB_INLINE double at_least(double x, double bound) { return x > bound ? x : bound; }
WAVEPROB_INLINE double at_most(double x, double bound) { return x < bound ? x : bound; }

// Scales d by unit and clamps it to plus or minus table_bound; a NaN fails both compares in
// at_least and comes out as -table_bound.
WAVEPROB_INLINE double in_units(double d, double unit) {
  return at_most(at_least(d * unit, -table_bound), table_bound);
}

constexpr int running_group = 16;

// The integer part of sqrt(E) for E >= 0 (or NaN), at most `top`.
WAVEPROB_INLINE std::int32_t energy_index(double E, float top) {
  // Negative E and NaN both fail x > 0 in at_least and become 0, giving index 0; E = 10.2 gives a
  // root of 3.19 and index 3, and with top 20 an E of 900 gives 20.
  const float root = std::sqrt(static_cast<float>(at_least(E, 0.0)));
  // Below 2^31 after the clamp to `top`: the conversion is defined.
  return static_cast<std::int32_t>(root < top ? root : top);
}

// The loops built for each instruction set, one table each.
struct loops {
  void (*analysis_across)(double*, double*, const double* const[4], int);
  void (*analysis_down)(double*, double*, const double*, int, int);
  void (*synthesis_across)(double*, const double* const[4], const double* const[6], int);
  void (*synthesis_down)(double*, const double*, const double*, int, int);
  void (*synthesis_highpass_down)(double*, const double*, int, int);
  void (*synthesis_lowpass_down_plus)(double*, const double*, const double*, int, int);
  void (*moments_in_units)(double*, const double*, double, int);
  void (*mask_flags)(unsigned char*, const double*, double, double, int);
  void (*window_sums_down)(double*, const double*, int, int);
  void (*add_squares)(double*, const double* const*, int, double, int);
  void (*slide_squares)(double*, const double*, const double*, double, int);
  void (*table_indices)(std::int32_t*, std::int32_t*, const double*, const double*, const double*,
                        const double*, double, double, double, int, int);
  void (*shrink)(double*, double*, const double*, const std::int32_t*, const std::int32_t*,
                 const double*, const double*, double, int);
};

// The loop bodies that core/each_variant.h turns into a `loops` table for each instruction set.
#define WAVEPROB_LOOPS "engine/kernels_loops.h"
#include "core/each_variant.h"

// Every public loop below asks this on each call, so all of them run from the same table.
const loops& chosen() {
  return for_this_processor(baseline::table, WAVEPROB_IF_AVX2(&avx2::table),
                            WAVEPROB_IF_PORTABLE(&portable::table));
}

}  // namespace

void analysis_across(double* low, double* high, const double* const at[4], int n) {
  chosen().analysis_across(low, high, at, n);
}

void analysis_down(double* low, double* high, const double* x, int t, int n) {
  chosen().analysis_down(low, high, x, t, n);
}

void synthesis_across(double* out, const double* const low_at[4], const double* const high_at[6],
                      int n) {
  chosen().synthesis_across(out, low_at, high_at, n);
}

void synthesis_down(double* out, const double* u, const double* w, int t, int n) {
  chosen().synthesis_down(out, u, w, t, n);
}

void synthesis_highpass_down(double* out, const double* x, int t, int n) {
  chosen().synthesis_highpass_down(out, x, t, n);
}

void synthesis_lowpass_down_plus(double* out, const double* x, const double* add, int t, int n) {
  chosen().synthesis_lowpass_down_plus(out, x, add, t, n);
}

void moments_in_units(double* sums, const double* d, double unit, int n) {
  chosen().moments_in_units(sums, d, unit, n);
}

void mask_flags(unsigned char* flagged, const double* d, double unit, double bound, int n) {
  chosen().mask_flags(flagged, d, unit, bound, n);
}

// Flags must be 0 or 1: the pattern and the counts rely on it. The rows written are absolute (from
// first up), and rows needs last - first slots, because whole groups of four are written before
// count settles. Example: flags 0 1 1 0 make pattern 6, offsets {1, 2, 0, 0} and count 2, so at +
// 1 and at + 2 are kept and the two spare slots are overwritten by the next group.
int flagged_rows(std::int32_t* rows, const unsigned char* flagged, int first, int last) {
  // Four flags at a time, without a branch: their pattern picks, from a
  // table, the offsets of the flagged ones; all four slots are written, the
  // count advances by the flagged ones only.
  static const std::int8_t offsets[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  static const std::int8_t counts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int count = 0, i = first;
  for (; i + 8 <= last; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, flagged + i, sizeof eight);
    if (eight == 0) continue;  // the common case: a mask is sparse
    for (int half = 0; half < 8; half += 4) {
      const int at = i + half;
      const int pattern =
          flagged[at] | flagged[at + 1] << 1 | flagged[at + 2] << 2 | flagged[at + 3] << 3;
      for (int k = 0; k < 4; ++k) rows[count + k] = at + offsets[pattern][k];
      count += counts[pattern];
    }
  }
  // Fewer than eight flags remain here, or a group of eight held some set flag; this loop takes
  // what is left in fours.
  for (; i + 4 <= last; i += 4) {
    const int pattern =
        flagged[i] | flagged[i + 1] << 1 | flagged[i + 2] << 2 | flagged[i + 3] << 3;
    for (int k = 0; k < 4; ++k) rows[count + k] = i + offsets[pattern][k];
    count += counts[pattern];
  }
  // The same trick one flag at a time: the slot is always written, and count only moves past it
  // when the flag is set.
  for (; i < last; ++i) {
    rows[count] = i;
    count += flagged[i];
  }
  return count;
}

void window_sums_down(double* out, const double* v, int n, int h) {
  chosen().window_sums_down(out, v, n, h);
}

void add_squares(double* sums, const double* const* columns, int count, double unit, int n) {
  chosen().add_squares(sums, columns, count, unit, n);
}

void slide_squares(double* sums, const double* add, const double* sub, double unit, int n) {
  chosen().slide_squares(sums, add, sub, unit, n);
}

void table_indices(std::int32_t* magnitude, std::int32_t* energy, const double* d, const double* c,
                   const double* S, const double* inverse_heights, double inverse_width,
                   double unit, double coarser_unit, int last, int n) {
  chosen().table_indices(magnitude, energy, d, c, S, inverse_heights, inverse_width, unit,
                         coarser_unit, last, n);
}

// For each listed row i, sums across over rows i - h to i + h (so those rows must exist), replaces
// the band's own squared value with the coarser level's, and scales by inverse_area. Example: h =
// 1, across 4, 5, 6, x = 2, y = 1 and inverse_area 1/3 give (15 - 4 + 1) / 3 = 4, and index 2.
void energies_at(std::int32_t* energy, const std::int32_t* rows, int count, const double* d,
                 const double* c, const double* across, int h, double inverse_area, double unit,
                 double coarser_unit, int last) {
  for (int k = 0; k < count; ++k) {
    const int i = rows[k];
    // In the order window_sums_down adds them.
    double S = across[i - h];
    for (int r = i - h + 1; r <= i + h; ++r) S = S + across[r];
    const double x = in_units(d[i], unit);
    const double y = in_units(c[i], coarser_unit);
    // The result goes to energy[k], in step with rows[k], not to energy[i].
    energy[k] = energy_index(((S - x * x) + y * y) * inverse_area, static_cast<float>(last));
  }
}

void shrink(double* out, double* p, const double* d, const std::int32_t* magnitude,
            const std::int32_t* energy, const double* likelihood, const double* prior,
            double factor, int n) {
  chosen().shrink(out, p, d, magnitude, energy, likelihood, prior, factor, n);
}

}  // namespace waveprob::engine::kernels
