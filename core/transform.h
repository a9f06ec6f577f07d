// One level of the undecimated two-dimensional spline wavelet transform and
// its inverse.  Images are M x N, stored column by column (element (i, j) at
// i + M * j), as the host stores them.
// Every function takes its outputs first, then its inputs (a table
// followed by its length), M and N, and its parameters; a negative M or N,
// or an M x N image beyond size_t, throws std::invalid_argument before
// anything is read or written (core/dimensions.h).
#pragma once

#include <cstddef>

#include "core/interrupt.h"

namespace waveprob {

// Smallest number of rows and of columns that a non-empty image needs at
// `level`: forward_size_factor * 2^level for the forward transform (its
// filters reach 2 steps each way), inverse_size_factor * 2^level for the
// inverse (3 steps); 1 for negative levels.  Returns -1 where that exceeds
// the int range.
constexpr int forward_size_factor = 2;
constexpr int inverse_size_factor = 3;
long long forward_min_size(int level);
long long inverse_min_size(int level);

// The four bands of `image` at `level`: rows filtered first, then columns.
//   LOWPASS     lowpass along rows,  lowpass along columns
//   HOR_DETAIL  lowpass along rows,  highpass along columns
//   VER_DETAIL  highpass along rows, lowpass along columns
//   DIAG_DETAIL highpass along rows, highpass along columns
// Every output is M x N and wholly written.  Throws std::invalid_argument for
// a non-empty image smaller than forward_min_size(level), and `interrupted`
// when `poll` (asked between groups of columns) says so.
void forward_transform(double* lowpass, double* hor_detail, double* ver_detail, double* diag_detail,
                       const double* image, int M, int N, int level,
                       const interrupt_poll& poll = {});

// Rebuilds an image from the four bands of one level:
//   out = ((L' + H') + V') + D'
// where each band' is the band filtered along rows and then along columns with
// the synthesis partners of the filters that made it.  Throws
// std::invalid_argument for a non-empty image smaller than inverse_min_size,
// and `interrupted` when `poll` says so.
void inverse_transform(double* out, const double* lowpass, const double* hor_detail,
                       const double* ver_detail, const double* diag_detail, int M, int N, int level,
                       const interrupt_poll& poll = {});

}  // namespace waveprob
