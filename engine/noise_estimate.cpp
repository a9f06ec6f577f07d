#include "engine/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/stream.h"

namespace waveprob::engine {
namespace {

// The median of v (the mean of the two middle values for an even count).
double median(std::vector<double>& v) {
  const std::size_t n = v.size(), mid = n / 2;
  std::nth_element(v.begin(), v.begin() + mid, v.end());
  const double upper = v[mid];
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + mid);
  return (lower + upper) / 2;
}

// The finest diagonal band at (i, j): the level-0 highpass along the rows,
// then along the columns, of the image mirrored at its edges (the padding
// the pipeline gives it).
class diagonal_band {
 public:
  diagonal_band(const double* image, int M, int N) : image_(image), M_(M), N_(N) {}
  double at(int i, int j) const { return 0.5 * row_highpass(i + 1, j) + -0.5 * row_highpass(i, j); }

 private:
  double value(int i, int j) const {
    return image_[static_cast<std::size_t>(mirror(i, M_)) +
                  static_cast<std::size_t>(M_) * static_cast<std::size_t>(mirror(j, N_))];
  }
  double row_highpass(int i, int j) const { return 0.5 * value(i, j + 1) + -0.5 * value(i, j); }

  const double* image_;
  int M_, N_;
};

}  // namespace

// Edges inflate the spread of the band where they are, so the estimate is
// the median over 8 x 8 blocks of the blocks' root mean squares: most
// blocks hold noise alone.  Images with fewer than 16 blocks use the median
// absolute value.
double estimate_noise(const double* image, int M, int N, double diagonal_gain) {
  const diagonal_band band(image, M, N);
  constexpr int b = 8;
  const int m = M / b * b, n = N / b * b;
  double deviation;
  if (static_cast<long long>(m) * n < 16LL * b * b) {
    std::vector<double> magnitudes;
    magnitudes.reserve(static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) magnitudes.push_back(std::fabs(band.at(i, j)));
    deviation = median(magnitudes) / 0.6745;
  } else {
    std::vector<double> block_means;
    block_means.reserve(static_cast<std::size_t>(m / b) * static_cast<std::size_t>(n / b));
    for (int bj = 0; bj < n; bj += b) {
      for (int bi = 0; bi < m; bi += b) {
        double sum = 0.0;
        for (int j = bj; j < bj + b; ++j)
          for (int i = bi; i < bi + b; ++i) {
            const double d = band.at(i, j);
            sum += d * d;
          }
        block_means.push_back(sum / (b * b));
      }
    }
    deviation = std::sqrt(median(block_means));
  }
  return deviation / std::sqrt(diagonal_gain);
}

}  // namespace waveprob::engine
