// The noise deviation of an image holding white Gaussian noise.
#pragma once

namespace waveprob::engine {

// Estimates the noise deviation of the M x N image (column-major, finite)
// from its finest diagonal detail band, whose noise gain is `diagonal_gain`.
double estimate_noise(const double* image, int M, int N, double diagonal_gain);

}  // namespace waveprob::engine
