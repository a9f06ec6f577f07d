// The second stage: an empirical Wiener filter in overlapping block DCTs,
// guided by the first stage's result.
//
// Every 16 x 16 block of the image (mirror-padded by 16, blocks every 3
// pixels in both directions) is taken to its 2-D DCT, orthonormal, so that
// white noise of deviation sigma has that deviation in every coefficient.
// Each coefficient y of the noisy block is scaled by
//   g = p^2 / (p^2 + a sigma^2),
// p the same coefficient of the guide, the estimate that minimises the
// squared error when p^2 is the coefficient's signal power (the DC, the
// block's mean, is taken from the guide whole).  The blocks go back weighted
// by 1 / sum(g^2) (a block whose guide is sparse carries less noise) and
// each pixel is the weighted mean of the blocks over it.  16 x 16 blocks
// hold repeated fine structure in few coefficients, which the wavelet
// stage's three orientations cannot.
#pragma once

#include <functional>

#include "engine/thread_team.h"

namespace waveprob::engine {

// The noise weight a of the gain for a noise deviation sigma on the 8-bit
// scale (sigma * 255 / the image's nominal range): 1 up to 15, falling
// linearly in log2(sigma) to 0.625 at 30 and beyond, where the guide's
// coefficients, shrunk by the first stage, need less of the noise's weight.
double wiener_noise_weight(double sigma_8bit);

// Filters `noisy` (M x N, column-major) guided by `guide` into `out`, all
// M x N and distinct, with noise deviation sigma > 0 and noise weight a.
// Columns go to the team's workers in fixed ranges; each pixel adds its
// blocks in the same order, so the result is the same for any number of
// workers.  `between_blocks(worker)` is called between columns of blocks
// and may throw to stop.
void block_wiener(const double* noisy, const double* guide, double* out, int M, int N, double sigma,
                  double a, thread_team& team,
                  const std::function<void(int worker)>& between_blocks);

}  // namespace waveprob::engine
