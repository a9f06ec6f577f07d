// The engine's loops over one column of a band (n values), in table units
// (see band_model.h).  Element-wise and vectorised; the sums run in the
// order written, so every instruction set gives the same bits.
#pragma once

#include <cstdint>

namespace waveprob::engine::kernels {

// The transform's filters, written with their symmetry: both lowpass
// filters have the taps (1 3 3 1) / 8, the analysis highpass (1 -1) / 2 and
// the synthesis highpass (-1 -7 -22 22 7 1) / 32, so pairs of samples are
// added or subtracted before they are weighed.  At step t:
//   analysis lowpass   y[i] = (x[i+2t] + x[i-t]) / 8 + 3 (x[i+t] + x[i]) / 8
//   analysis highpass  y[i] = (x[i+t] - x[i]) / 2
//   synthesis lowpass  y[i] = (x[i+t] + x[i-2t]) / 8 + 3 (x[i] + x[i-t]) / 8
//   synthesis highpass y[i] = (x[i-3t] - x[i+2t]) / 32 + 7 (x[i-2t] - x[i+t]) / 32
//                             + 22 (x[i-t] - x[i]) / 32

// Both analysis filters across whole columns: `at` holds the columns at
// offsets -t, 0, t and 2t.
void analysis_across(double* low, double* high, const double* const at[4], int n);

// Both analysis filters down a column x (readable from -t to n - 1 + 2t).
// `low` may be null.
void analysis_down(double* low, double* high, const double* x, int t, int n);

// The synthesis lowpass across the columns `low_at` (offsets t, 0, -t,
// -2t) plus the synthesis highpass across `high_at` (offsets 2t, t, 0, -t,
// -2t, -3t).
void synthesis_across(double* out, const double* const low_at[4], const double* const high_at[6],
                      int n);

// The synthesis lowpass down u plus the synthesis highpass down w (both
// readable from -3t to n - 1 + 2t).
void synthesis_down(double* out, const double* u, const double* w, int t, int n);

// The synthesis highpass down x alone, and the synthesis lowpass down x plus
// `add`.
void synthesis_highpass_down(double* out, const double* x, int t, int n);
void synthesis_lowpass_down_plus(double* out, const double* x, const double* add, int t, int n);

// Values in table units are kept within +-2^28, so that squares and fourth
// powers stay far inside the range of doubles and every integer part fits
// an int; such values are far past the tables' ends.  Only a tiny sigma
// next to the image's values reaches the bound.
constexpr double table_bound = 268435456.0;

// The sums of x^2 and x^4, x = d[i] in table units (clamped), over
// d[0 .. n-1], into sums[0] and sums[1].
void moments_in_units(double* sums, const double* d, double unit, int n);

// flagged[i] = 1 where |d[i] * unit| >= bound (clamped as above), else 0.
void mask_flags(unsigned char* flagged, const double* d, double unit, double bound, int n);

// The rows i in [first, last) with flagged[i] set, ascending, written to
// `rows` (which needs room for three more); returns how many.
int flagged_rows(std::int32_t* rows, const unsigned char* flagged, int first, int last);

// out[i] = v[i - h] + ... + v[i + h], with v readable from -h to n - 1 + h
// (zeros beyond the column clip the window).  Direct for small h; for large
// h a running sum, restarted every 16 values to bound its rounding.
void window_sums_down(double* out, const double* v, int n, int h);

// sums[i] = x0^2 + ... with x the values of columns[0 .. count-1] at i in
// table units (clamped).
void add_squares(double* sums, const double* const* columns, int count, double unit, int n);

// sums[i] = (sums[i] + a^2) - b^2, a and b the values of `add` and `sub` at
// i in table units (either column may be null, for none).
void slide_squares(double* sums, const double* add, const double* sub, double unit, int n);

// The local energies of a column and their integer parts for the tables:
//   x = d * unit, y = c * coarser_unit (clamped),
//   E = ((S - x^2) + y^2) * (inverse_heights[i] * inverse_width)   (at least 0),
//   magnitude[i] = min(trunc(|x|), last), energy[i] = min(trunc(sqrt(E)), last),
// the square root taken in single precision: the tables' steps of a tenth of
// a noise deviation make a few units in the seventh digit irrelevant.
void table_indices(std::int32_t* magnitude, std::int32_t* energy, const double* d, const double* c,
                   const double* S, const double* inverse_heights, double inverse_width,
                   double unit, double coarser_unit, int last, int n);

// The integer energy (as table_indices gives it) at each of `count` listed
// rows, in a window of 1 / inverse_area coefficients whose sum S is that of
// `across` over rows i - h .. i + h (all inside the column).
void energies_at(std::int32_t* energy, const std::int32_t* rows, int count, const double* d,
                 const double* c, const double* across, int h, double inverse_area, double unit,
                 double coarser_unit, int last);

// p[i] = r / (r + 1), r = likelihood[magnitude[i]] * (factor * prior[energy[i]]);
// out[i] = d[i] * p[i].
void shrink(double* out, double* p, const double* d, const std::int32_t* magnitude,
            const std::int32_t* energy, const double* likelihood, const double* prior,
            double factor, int n);

}  // namespace waveprob::engine::kernels
