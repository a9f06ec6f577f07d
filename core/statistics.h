// Per-coefficient statistics of detail bands.  Images are M x N, stored
// column by column (element (i, j) at i + M * j).  The list outputs run over
// positions row by row: row i outer, column j inner.
// Every function takes its outputs first, then its inputs (a table
// followed by its length), M and N, and its parameters; a negative M or N,
// or an M x N image beyond size_t, throws std::invalid_argument before
// anything is read or written (core/dimensions.h).
#pragma once

#include <cstddef>

#include "core/interrupt.h"

namespace waveprob {

// Number of selected entries among the first `count` values of a class map.
std::size_t count_selected(const double* class_map, std::size_t count);

// Number of selected entries of the M x N class map, and in row_counts[i]
// (M entries) those of row i.
std::size_t count_selected_by_row(std::size_t* row_counts, const double* class_map, int M, int N);

// out = 1.0 where the integer magnitude |trunc(x)| reaches the threshold
// (threshold > magnitude gives 0.0).  Magnitudes beyond the int range keep
// their exact value (an infinity stays infinite); a NaN coefficient gives 0.0.
void threshold_mask(double* output, const double* input, int M, int N, double threshold);

// The magnitudes of the selected DETAIL entries, row by row: one value per
// selected position (count_selected of the M * N map) written to out.
// The magnitude of x is -x where x < 0, else x (-0.0 stays -0.0).
// row_counts holds the map's selected entries by row, as
// count_selected_by_row gives them: each row's place in out.
void selected_magnitudes(double* out, const double* class_map, const double* detail, int M, int N,
                         const std::size_t* row_counts);

// The neighbourhood energy of every selected position whose (2h+1)^2 window
// lies inside the image, row by row, written from out[0] on:
//   pow(((S - a*a) + b*b) / (2h+1)^2, 0.5)
// with S the sum of the squares of DETAIL over the window (row by row),
// a = DETAIL and b = DETAIL_COARSER at the centre.  out holds `count`
// values, count_selected of the map: the selected border positions leave
// zeros at its end.  Throws std::invalid_argument for h < 0, and
// `interrupted` when `poll` (asked column by column) says so.
void selected_neighbourhood_energy(double* out, std::size_t count, const double* class_map,
                                   const double* detail, const double* coarser, int M, int N, int h,
                                   const interrupt_poll& poll = {});

// PROB = r / (r + 1) for every coefficient, with
//   r = LR[a] * (f * PR[b]),
//   a = |trunc(DETAIL)|, clamped to likelihood_length - 1,
//   b = trunc(pow(((S - d*d) + c*c) / W, 0.5)), clamped to prior_length - 1,
// where S sums DETAIL^2 over the window of half size h clipped at the
// borders, W is the number of coefficients in it, d = DETAIL and
// c = DETAIL_COARSER at the centre.  A NaN coefficient or a NaN energy gives
// NaN and reads no table.  Throws std::invalid_argument for h < 0 or for an
// empty table with a non-empty image, and `interrupted` when `poll` (asked
// column by column, or row by row for very large windows) says so.
void significance_probability(double* out, const double* detail, const double* coarser, int M,
                              int N, const double* likelihood, std::size_t likelihood_length,
                              const double* prior, std::size_t prior_length, double prior_factor,
                              int h, const interrupt_poll& poll = {});

}  // namespace waveprob
