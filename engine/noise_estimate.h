// The noise deviation of an image holding white Gaussian noise.
#pragma once

namespace waveprob::engine {

// Estimates the noise deviation of the M x N image (column-major, finite):
// the variance of the weakest DCT frequencies of 7 x 7 patches with little
// texture, measured on a sample of at most 256 blocks of 32 x 32 pixels
// (see noise_estimate.cpp).  0 for a constant or empty image.
// Deterministic: no randomness, the same sample for the same image size.
double estimate_noise(const double* image, int M, int N);

}  // namespace waveprob::engine
