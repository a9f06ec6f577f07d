// The engine's loops over one column of a band (n values), in table units
// (see band_model.h).  Element-wise and vectorised; the sums run in the
// order written, so every instruction set gives the same bits.
#pragma once

#include <cstdint>

namespace waveprob::engine::kernels {

// Values in table units are kept within +-2^28, so that squares and fourth
// powers stay far inside the range of doubles and every integer part fits
// an int; such values are far past the tables' ends.  Only a tiny sigma
// next to the image's values reaches the bound.
constexpr double table_bound = 268435456.0;

// sq[i] = x * x, x = d[i] * unit clamped to the table bound.
void squares_in_units(double* sq, const double* d, double unit, int n);

// The sums of q and q^2 over sq[0 .. n-1], into sums[0] and sums[1].
void sums_of_squares(double* sums, const double* sq, int n);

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
