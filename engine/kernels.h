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

// sums[i] = columns[0][i] + ... + columns[count - 1][i].
void add_columns(double* sums, const double* const* columns, int count, int n);

// sums[i] += add[i] (when add is not null), then -= sub[i] (when sub is not null).
void slide(double* sums, const double* add, const double* sub, int n);

// The local energies of a column and their integer parts for the tables:
//   x = d * unit, y = c * coarser_unit (clamped),
//   E = ((S - x^2) + y^2) / (heights[i] * width)   (at least 0),
//   magnitude[i] = min(trunc(|x|), last), energy[i] = min(trunc(sqrt(E)), last).
void table_indices(std::int32_t* magnitude, std::int32_t* energy, const double* d, const double* c,
                   const double* S, const double* heights, double width, double unit,
                   double coarser_unit, int last, int n);

// The integer energy (as table_indices gives it) at each of `count` listed
// rows, in a window of `area` coefficients.
void energies_at(std::int32_t* energy, const std::int32_t* rows, int count, const double* d,
                 const double* c, const double* S, double area, double unit, double coarser_unit,
                 int last);

// p[i] = r / (r + 1), r = likelihood[magnitude[i]] * (factor * prior[energy[i]]);
// out[i] = d[i] * p[i].
void shrink(double* out, double* p, const double* d, const std::int32_t* magnitude,
            const std::int32_t* energy, const double* likelihood, const double* prior,
            double factor, int n);

}  // namespace waveprob::engine::kernels
