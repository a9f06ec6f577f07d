#include "engine/noise_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

namespace waveprob::engine {
namespace {

// The noise is measured in the DCT of small patches, on the frequencies
// that hold the least of the image, and only on patches with little
// texture.  Gaussian noise has the same variance in every frequency of an
// orthonormal transform and is independent of which frequencies and which
// patches are chosen, as long as they are chosen on other pixels: so the
// frequencies are chosen on one colour of a checkerboard of blocks and
// measured on the other colour's patches.  Texture can only raise the
// estimate; the weakest frequencies and the selection keep it low.
constexpr int patch = 7;                     // patch side
constexpr int coefficients = patch * patch;  // per patch
constexpr int weakest = 4;                   // frequencies measured
constexpr int max_blocks = 256;              // blocks sampled at most
constexpr int ranking_stride = 8;            // anchors every 8 pixels rank the frequencies
constexpr int max_rounds = 12;
constexpr int ranking_rounds = 2;  // rounds that re-rank the frequencies, on the ranking anchors
constexpr double tolerance = 1e-4;
// Too low a sigma costs far more than too high on smooth images: the
// estimate sits about 0.5 % above the pure-noise value.
constexpr double calibration = 1.005;

double median(std::vector<double>& v) {
  const std::size_t n = v.size(), mid = n / 2;
  std::nth_element(v.begin(), v.begin() + mid, v.end());
  const double upper = v[mid];
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + mid);
  return (lower + upper) / 2;
}

// The image, column-major, read as (row, column).
struct image_view {
  const double* values;
  int rows, cols;
  double at(int r, int c) const {
    return values[static_cast<std::size_t>(r) + static_cast<std::size_t>(rows) * c];
  }
};

// For images too small for blocks: the median magnitude of the finest
// diagonal differences, (a - b - c + d) / 2 over 2 x 2 neighbourhoods,
// leaving out those touching the image's extreme values.
double diagonal_median(const image_view& y, double lo, double hi) {
  if (y.rows < 2 || y.cols < 2) return 0.0;
  std::vector<double> h;
  const auto extreme = [&](double x) { return x == lo || x == hi; };
  for (int r = 0; r + 1 < y.rows; ++r)
    for (int c = 0; c + 1 < y.cols; ++c) {
      const double a = y.at(r, c), b = y.at(r, c + 1), e = y.at(r + 1, c), f = y.at(r + 1, c + 1);
      if (extreme(a) || extreme(b) || extreme(e) || extreme(f)) continue;
      h.push_back(std::fabs((a - b - e + f) / 2));
    }
  return h.empty() ? 0.0 : median(h) / 0.6745;
}

// The median of sum mu_f chi2_1 (Wilson-Hilferty): what a patch's gradient
// energy outside the measured frequencies reaches half the time in pure
// noise of unit variance.
double weighted_chi2_median(const std::vector<double>& mu) {
  double m = 0, q = 0;
  for (double x : mu) m += x, q += x * x;
  const double nu = m * m / q;
  const double t = 1 - 2 / (9 * nu);
  return m * t * t * t;
}

struct block {
  int top, left, colour;
  std::vector<double> pixels;         // side x side, row by row
  std::vector<unsigned char> usable;  // per anchor: no extreme pixel in its patch
  std::vector<double> gradient;       // per anchor: the patch's gradient energy
};

using frequencies = std::array<int, weakest>;

class estimator {
 public:
  estimator() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < patch; ++u)
      for (int i = 0; i < patch; ++i)
        C_[u][i] = std::sqrt(2.0 / patch) * std::cos(pi * (i + 0.5) * u / patch) /
                   (u == 0 ? std::sqrt(2.0) : 1.0);
    // The gradient energy of a patch (squared differences of neighbours
    // along rows and columns) is sum mu_f c_f^2 over its DCT coefficients,
    // mu = lambda_u + lambda_v.
    std::array<double, patch> lambda{};
    for (int u = 0; u < patch; ++u) lambda[u] = 2 - 2 * std::cos(pi * u / patch);
    for (int u = 0; u < patch; ++u)
      for (int v = 0; v < patch; ++v) mu_[u * patch + v] = lambda[u] + lambda[v];
  }

  double run(const image_view& y) {
    if (y.rows == 0 || y.cols == 0) return 0.0;
    const std::size_t n = static_cast<std::size_t>(y.rows) * static_cast<std::size_t>(y.cols);
    const auto [low, high] = std::minmax_element(y.values, y.values + n);
    const double lo = *low, hi = *high;
    if (lo == hi) return 0.0;
    // Where the blocks cannot measure the noise: too small an image, too
    // few usable patches, or no convergence.
    const auto from_differences = [&] { return calibration * diagonal_median(y, lo, hi); };
    if (std::min(y.rows, y.cols) < 16) return from_differences();
    side_ = std::min(y.rows, y.cols) >= 32 ? 32 : 16;
    anchors_ = side_ - patch + 1;
    if (!sample_blocks(y)) return from_differences();
    long usable[2] = {0, 0};
    for (block& b : blocks_) {
      prepare(b, lo, hi);
      for (unsigned char u : b.usable) usable[b.colour] += u;
    }
    if (std::min(usable[0], usable[1]) < 4 * coefficients) return from_differences();
    rank_patches();
    const double s2 = iterate();
    if (s2 < 0) return from_differences();
    return calibration * std::sqrt(std::max(s2, 0.0));
  }

 private:
  // Whole blocks on a grid from the image's corner; for large images every
  // step-th block row and column (the lattice centred), at most max_blocks.
  // A block's colour is its parity in the lattice.
  bool sample_blocks(const image_view& y) {
    const int nr = y.rows / side_, nc = y.cols / side_;
    const auto ceil_div = [](int p, int q) { return (p + q - 1) / q; };
    int step = 1;
    while (ceil_div(nr, step) * ceil_div(nc, step) > max_blocks) ++step;
    std::vector<int> rows, cols;
    for (int r = step > 1 ? ((nr - 1) % step) / 2 : 0; r < nr; r += step) rows.push_back(r);
    for (int c = step > 1 ? ((nc - 1) % step) / 2 : 0; c < nc; c += step) cols.push_back(c);
    int count[2] = {0, 0};
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t j = 0; j < cols.size(); ++j) {
        block b{rows[i] * side_, cols[j] * side_, static_cast<int>((i + j) % 2), {}, {}, {}};
        b.pixels.resize(static_cast<std::size_t>(side_) * side_);
        for (int r = 0; r < side_; ++r)
          for (int c = 0; c < side_; ++c) b.pixels[r * side_ + c] = y.at(b.top + r, b.left + c);
        ++count[b.colour];
        blocks_.push_back(std::move(b));
      }
    return std::min(count[0], count[1]) >= 2;
  }

  // Per anchor: whether its patch holds an extreme value (clipped or
  // saturated pixels, free of noise), and its gradient energy, from
  // running sums over the block.
  void prepare(block& b, double lo, double hi) const {
    const int s = side_, w = s + 1;
    std::vector<double> across(static_cast<std::size_t>(w) * w, 0.0), down(across.size(), 0.0);
    std::vector<int> extremes(across.size(), 0);
    const auto P = [w](int r, int c) { return static_cast<std::size_t>(r) * w + c; };
    for (int r = 0; r < s; ++r)
      for (int c = 0; c < s; ++c) {
        const double x = b.pixels[r * s + c];
        const double gh =
            c + 1 < s ? (b.pixels[r * s + c + 1] - x) * (b.pixels[r * s + c + 1] - x) : 0.0;
        const double gv =
            r + 1 < s ? (b.pixels[(r + 1) * s + c] - x) * (b.pixels[(r + 1) * s + c] - x) : 0.0;
        across[P(r + 1, c + 1)] = gh + across[P(r, c + 1)] + across[P(r + 1, c)] - across[P(r, c)];
        down[P(r + 1, c + 1)] = gv + down[P(r, c + 1)] + down[P(r + 1, c)] - down[P(r, c)];
        extremes[P(r + 1, c + 1)] = (x == lo || x == hi) + extremes[P(r, c + 1)] +
                                    extremes[P(r + 1, c)] - extremes[P(r, c)];
      }
    const auto box = [&](const std::vector<double>& t, int r, int c, int h, int wd) {
      return t[P(r + h, c + wd)] - t[P(r, c + wd)] - t[P(r + h, c)] + t[P(r, c)];
    };
    const int a = anchors_, d = patch;
    b.usable.assign(static_cast<std::size_t>(a) * a, 0);
    b.gradient.assign(static_cast<std::size_t>(a) * a, 0.0);
    for (int i = 0; i < a; ++i)
      for (int j = 0; j < a; ++j) {
        const int count = extremes[P(i + d, j + d)] - extremes[P(i, j + d)] -
                          extremes[P(i + d, j)] + extremes[P(i, j)];
        b.usable[i * a + j] = count == 0;
        b.gradient[i * a + j] = box(across, i, j, d, d - 1) + box(down, i, j, d - 1, d);
      }
  }

  // The usable ranking anchors (every ranking_stride-th) with all their
  // DCT coefficients.
  struct ranking_patch {
    int block, i, j, colour;
    std::array<double, coefficients> x;
  };

  void rank_patches() {
    for (int k = 0; k < static_cast<int>(blocks_.size()); ++k)
      for (int i = 0; i < anchors_; i += ranking_stride)
        for (int j = 0; j < anchors_; j += ranking_stride) {
          const block& b = blocks_[k];
          if (!b.usable[i * anchors_ + j]) continue;
          ranking_patch R{k, i, j, b.colour, {}};
          double t[patch][patch];  // the patch's rows transformed
          for (int p = 0; p < patch; ++p)
            for (int v = 0; v < patch; ++v) {
              double s = 0;
              for (int q = 0; q < patch; ++q) s += C_[v][q] * b.pixels[(i + p) * side_ + j + q];
              t[p][v] = s;
            }
          for (int u = 0; u < patch; ++u)
            for (int v = 0; v < patch; ++v) {
              double s = 0;
              for (int p = 0; p < patch; ++p) s += C_[u][p] * t[p][v];
              R.x[u * patch + v] = s;
            }
          ranking_.push_back(R);
        }
  }

  // The `weakest` non-constant frequencies of lowest variance over the
  // selected ranking patches of a colour.
  frequencies weakest_of(int colour, const std::vector<unsigned char>& selected) const {
    std::array<double, coefficients> mean{}, var{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < ranking_.size(); ++k)
      if (ranking_[k].colour == colour && selected[k]) {
        ++n;
        for (int f = 0; f < coefficients; ++f) mean[f] += ranking_[k].x[f];
      }
    for (int f = 0; f < coefficients; ++f) mean[f] /= static_cast<double>(n);
    for (std::size_t k = 0; k < ranking_.size(); ++k)
      if (ranking_[k].colour == colour && selected[k])
        for (int f = 0; f < coefficients; ++f)
          var[f] += (ranking_[k].x[f] - mean[f]) * (ranking_[k].x[f] - mean[f]);
    var[0] = std::numeric_limits<double>::infinity();
    std::array<int, coefficients> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int z) { return var[x] < var[z]; });
    frequencies out{};
    std::copy(order.begin(), order.begin() + weakest, out.begin());
    return out;
  }

  // The selection threshold over sigma^2: the pure-noise median of the
  // gradient energy in the frequencies not measured.
  double threshold_factor(const frequencies& F) const {
    std::vector<double> rest;
    for (int f = 1; f < coefficients; ++f)
      if (std::find(F.begin(), F.end(), f) == F.end()) rest.push_back(mu_[f]);
    return weighted_chi2_median(rest);
  }

  // The measured frequencies of every anchor of a block, and the gradient
  // energy outside them.
  void fill_cache(const block& B, const frequencies& F, std::vector<double>& measured,
                  std::vector<double>& rest) const {
    const int a = anchors_, s = side_;
    measured.assign(static_cast<std::size_t>(a) * a * weakest, 0.0);
    rest.assign(static_cast<std::size_t>(a) * a, 0.0);
    std::vector<double> h(static_cast<std::size_t>(s) * a), col(a);
    int done_v = -1;
    for (int m = 0; m < weakest; ++m) {
      const int u = F[m] / patch, v = F[m] % patch;
      // Taps outer, outputs inner: each output's sum in ascending taps.
      if (v != done_v) {  // the pass along the rows depends on v only
        for (int r = 0; r < s; ++r) {
          double* hr = &h[static_cast<std::size_t>(r) * a];
          const double* pr = &B.pixels[static_cast<std::size_t>(r) * s];
          for (int j = 0; j < a; ++j) hr[j] = 0.0;
          for (int q = 0; q < patch; ++q) {
            const double w = C_[v][q];
            for (int j = 0; j < a; ++j) hr[j] += w * pr[j + q];
          }
        }
        done_v = v;
      }
      for (int i = 0; i < a; ++i) {
        for (int j = 0; j < a; ++j) col[j] = 0.0;
        for (int p = 0; p < patch; ++p) {
          const double w = C_[u][p];
          const double* hp = &h[static_cast<std::size_t>(i + p) * a];
          for (int j = 0; j < a; ++j) col[j] += w * hp[j];
        }
        for (int j = 0; j < a; ++j) measured[(i * a + j) * weakest + m] = col[j];
      }
    }
    for (int q = 0; q < a * a; ++q) {
      double r = B.gradient[q];
      for (int m = 0; m < weakest; ++m)
        r -= mu_[F[m]] * measured[q * weakest + m] * measured[q * weakest + m];
      rest[q] = r;
    }
  }

  // The variance of the measured frequencies over the selected patches,
  // round by round until it settles: first on the ranking anchors, each
  // round ranking the frequencies anew, then on every anchor with the
  // frequencies fixed.  Returns -1 when too few patches are left.
  double iterate() {
    std::vector<unsigned char> selected(ranking_.size(), 1);
    std::array<frequencies, 2> F = {weakest_of(0, selected), weakest_of(1, selected)};
    double s2 = -1;
    std::vector<std::vector<double>> measured(blocks_.size()), rest(blocks_.size());
    for (int round = 0; round <= max_rounds; ++round) {
      const bool ranking = round < ranking_rounds;
      double sum_of_variances = 0;
      long count = 0;
      std::vector<unsigned char> next_selected(ranking_.size(), 0);
      for (int g = 0; g < 2; ++g) {
        // Colour g measured on the frequencies chosen on the other colour.
        const frequencies& f = F[1 - g];
        const double threshold = s2 < 0 ? 0 : s2 * threshold_factor(f);
        long n = 0;
        if (ranking) {
          std::vector<std::size_t> chosen;
          for (std::size_t k = 0; k < ranking_.size(); ++k) {
            if (ranking_[k].colour != g) continue;
            const ranking_patch& R = ranking_[k];
            bool take = true;
            if (s2 >= 0) {
              double r = blocks_[R.block].gradient[R.i * anchors_ + R.j];
              for (int m = 0; m < weakest; ++m) r -= mu_[f[m]] * R.x[f[m]] * R.x[f[m]];
              take = r < threshold;
            }
            if (take) chosen.push_back(k), next_selected[k] = 1;
          }
          n = static_cast<long>(chosen.size());
          if (n < 1) return s2;
          for (int m = 0; m < weakest; ++m) {
            double mean = 0, v = 0;
            for (std::size_t k : chosen) mean += ranking_[k].x[f[m]];
            mean /= static_cast<double>(n);
            for (std::size_t k : chosen)
              v += (ranking_[k].x[f[m]] - mean) * (ranking_[k].x[f[m]] - mean);
            sum_of_variances += v / weakest;
          }
        } else {
          std::array<double, weakest> sum{}, squares{};
          for (std::size_t k = 0; k < blocks_.size(); ++k) {
            if (blocks_[k].colour != g) continue;
            if (round == ranking_rounds) fill_cache(blocks_[k], f, measured[k], rest[k]);
            for (int q = 0; q < anchors_ * anchors_; ++q)
              if (blocks_[k].usable[q] && rest[k][q] < threshold) {
                ++n;
                for (int m = 0; m < weakest; ++m) sum[m] += measured[k][q * weakest + m];
              }
          }
          if (n < 2 * coefficients) return s2;
          std::array<double, weakest> mean{};
          for (int m = 0; m < weakest; ++m) mean[m] = sum[m] / static_cast<double>(n);
          for (std::size_t k = 0; k < blocks_.size(); ++k) {
            if (blocks_[k].colour != g) continue;
            for (int q = 0; q < anchors_ * anchors_; ++q)
              if (blocks_[k].usable[q] && rest[k][q] < threshold)
                for (int m = 0; m < weakest; ++m) {
                  const double d = measured[k][q * weakest + m] - mean[m];
                  squares[m] += d * d;
                }
          }
          for (int m = 0; m < weakest; ++m) sum_of_variances += squares[m] / weakest;
        }
        count += n;
      }
      const double next = sum_of_variances / static_cast<double>(count);
      if (ranking) F = {weakest_of(0, next_selected), weakest_of(1, next_selected)};
      const bool settled =
          s2 >= 0 && std::fabs(next - s2) <= tolerance * s2 && round > ranking_rounds;
      s2 = next;
      if (settled) break;
    }
    return s2;
  }

  double C_[patch][patch];  // the orthonormal DCT-II of 7 points, C[u][i]
  std::array<double, coefficients> mu_{};
  int side_ = 32, anchors_ = 26;
  std::vector<block> blocks_;
  std::vector<ranking_patch> ranking_;
};

}  // namespace

double estimate_noise(const double* image, int M, int N) { return estimator().run({image, M, N}); }

}  // namespace waveprob::engine
