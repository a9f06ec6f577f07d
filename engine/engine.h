// The denoiser's whole pipeline on one grey image, independent of any host:
// mirror padding, the undecimated wavelet decomposition, the noise estimate,
// the band models and tables, the probabilities and the shrinkage, the
// reconstruction and the crop.  Images are M x N, stored column by column.
//
// The image is streamed column by column through every level at once, so
// that no band is ever held whole: working memory grows with the number of
// rows, not with the image.  The statistics that need whole bands come from
// a first sweep, the shrunken image from a second.  A second stage then
// filters the image in overlapping block DCTs, with the first stage's
// result as its guide.
#pragma once

#include <array>
#include <vector>

#include "core/interrupt.h"

namespace waveprob::engine {

struct settings {
  // 1: the wavelet stage alone; 2: the block Wiener stage after it.
  int stages = 2;
  // The image's nominal range (255 for 8-bit values), which puts sigma on
  // the scale that the second stage's gain was tuned on.
  double full_scale = 255.0;
  // Decomposition levels, 1 to 10.
  int levels = 4;
  // Window half size per level from the finest; the last one repeats.
  std::vector<int> half_sizes{3, 2, 1};
  // The preliminary mask, in band noise deviations.
  double threshold = 2.5;
  // 0: one per processor core.
  int threads = 0;
};

// What the host offers while a call runs.  Both are called from the calling
// thread only.
struct host_hooks {
  interrupt_poll interrupt;
  // After each stage of the call, with the stage's name and its wall time.
  void (*stage_done)(void* context, const char* stage, double seconds) = nullptr;
  // Before the steps of one colour channel, with its heading.
  void (*heading)(void* context, const char* text) = nullptr;
  void* context = nullptr;
};

struct outcome {
  double sigma = 0.0;      // the noise deviation used
  bool estimated = false;  // whether it was estimated from the image
};

// Denoises `image` (finite values) into `out`, both M x N.  A negative sigma
// asks for an estimate.  `probability`, when not null, receives the largest
// probability of the three orientations of the finest level (M x N).
// Throws std::invalid_argument for bad settings, `interrupted` when the
// host's poll asks, std::bad_alloc when memory runs out; nothing is left
// allocated then.
outcome denoise(const double* image, int M, int N, double sigma, const settings& s, double* out,
                double* probability, const host_hooks& hooks = {});

// Denoises a colour image: `image` holds its red, green and blue channels,
// each M x N, one after another, and `out` receives them likewise (and
// `probability`, when not null, three maps).  The channels are taken to an
// orthonormal basis of luminance and two colour differences, in which white
// noise of deviation sigma stays white with that deviation in each; each is
// denoised as a grey image (sigma estimated for each when negative), and
// taken back.  Throws as denoise() does.
std::array<outcome, 3> denoise_colour(const double* image, int M, int N, double sigma,
                                      const settings& s, double* out, double* probability,
                                      const host_hooks& hooks = {});

}  // namespace waveprob::engine
