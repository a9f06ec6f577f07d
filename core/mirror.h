// The mirror extension used by every filter of the transforms and the
// engine: a signal of n samples continued past each end by its own samples
// in reverse order, mirrored about the half-sample points outside its
// first and last samples:
//
//        x[1] x[0] | x[0] x[1] ... x[n-2] x[n-1] | x[n-1] x[n-2]
#pragma once

#include <cstddef>
#include <vector>

namespace waveprob {

// Index of sample p of the extended signal, for -n <= p < 2n (one
// reflection at most).  64 bits: p may pass INT_MAX.
inline long long mirror_index(long long p, int n) {
  return p < 0 ? -1 - p : (p >= n ? 2LL * n - 1 - p : p);
}

// The same for any p: the extension, reflected again at each end it
// reaches, repeats every 2n samples.
inline int mirror_index_anywhere(long long p, int n) {
  const long long period = 2LL * n;
  long long k = p % period;
  if (k < 0) k += period;
  return static_cast<int>(k < n ? k : period - 1 - k);
}

// A column of n samples with `pad` samples of the extension on each side
// (pad <= n), so that filtering it needs no test at the ends:
//
//    x[pad-1] .. x[1] x[0] | x[0] x[1] .. x[n-1] | x[n-1] x[n-2] .. x[n-pad]
class padded_column {
 public:
  padded_column(int n, int pad)
      : n_(n),
        pad_(pad),
        values_(static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(pad)) {}
  // The first of the n samples.
  double* data() { return values_.data() + pad_; }
  // Fills the pads from the n samples.
  void mirror_pads() {
    double* x = data();
    for (int p = 0; p < pad_; ++p) {
      x[-1 - p] = x[mirror_index(-1 - p, n_)];
      x[n_ + p] = x[mirror_index(n_ + p, n_)];
    }
  }

 private:
  int n_;
  int pad_;
  std::vector<double> values_;
};

}  // namespace waveprob
