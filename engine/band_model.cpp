#include "engine/band_model.h"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cfloat>
#include <cmath>

namespace waveprob::engine {
namespace {

std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> c(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < b.size(); ++k) c[i + k] += a[i] * b[k];
  return c;
}

std::vector<double> dilate(const std::vector<double>& taps, int step) {
  std::vector<double> d((taps.size() - 1) * static_cast<std::size_t>(step) + 1, 0.0);
  for (std::size_t k = 0; k < taps.size(); ++k) d[k * static_cast<std::size_t>(step)] = taps[k];
  return d;
}

double sum_of_squares(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return s;
}

// The grid of noise-free values x >= 0 (in noise deviations) on which a
// band model is weighed, and the folded unit Gaussian kernel from the
// cells' centres to the centres of the tables' magnitude bins:
// kernel(k, i) = phi(y_k - c_i) + phi(y_k + c_i) up to a constant factor,
// which cancels in the likelihood ratio.  The model is even in x, so cell i
// stands for [e_i, e_(i+1)] and its mirror image.  The model threshold is a
// cell edge, so every cell is wholly signal or wholly noise.  Each cell's
// mass comes from the model's distribution function (exact however narrow
// its peak); the width of half a table step only bounds the error of taking
// the kernel at the cell's centre.  Also the kurtosis of the generalised
// Gaussian on a grid of shapes, for the fit.
struct model_grid {
  std::vector<double> edges;
  int threshold_edge = 0;      // edges[threshold_edge] is the model threshold
  std::vector<double> kernel;  // table_length rows, one column per cell, row by row
  std::vector<double> shapes, kurtosis;

  model_grid() {
    const double width = table_step / 2;
    const int below = std::max(static_cast<int>(std::ceil(model_threshold / width)), 1);
    const double span = table_length * table_step + 8;
    for (int k = 0; k <= below; ++k) edges.push_back(k * (model_threshold / below));
    threshold_edge = below;
    const int above = static_cast<int>(std::ceil((span - model_threshold) / width));
    for (int k = 1; k <= above; ++k) edges.push_back(model_threshold + k * width);
    const std::size_t cells = edges.size() - 1;
    kernel.resize(table_length * cells);
    for (int k = 0; k < table_length; ++k) {
      const double y = (k + 0.5) * table_step;
      for (std::size_t i = 0; i < cells; ++i) {
        const double c = (edges[i] + edges[i + 1]) / 2;
        kernel[k * cells + i] =
            std::exp(-0.5 * ((y - c) * (y - c))) + std::exp(-0.5 * ((y + c) * (y + c)));
      }
    }
    for (int k = 0; k <= 170; ++k) {
      const double nu = 0.3 + 0.01 * k;
      shapes.push_back(nu);
      const double g3 = std::tgamma(3 / nu);
      kurtosis.push_back(std::tgamma(5 / nu) * std::tgamma(1 / nu) / (g3 * g3));
    }
  }

  // Shape of the generalised Gaussian with kurtosis k (3 for nu = 2, 6 for
  // 1), interpolated linearly in the decreasing kurtosis table.
  double shape_for(double k) const {
    if (!std::isfinite(k) || k >= kurtosis.front()) return shapes.front();
    if (k <= kurtosis.back()) return shapes.back();
    std::size_t j = 1;
    while (kurtosis[j] > k) ++j;
    const double t = (k - kurtosis[j - 1]) / (kurtosis[j] - kurtosis[j - 1]);
    return shapes[j - 1] + t * (shapes[j] - shapes[j - 1]);
  }
};

const model_grid& grid() {
  static const model_grid g;
  return g;
}

// The sum of a[i] * b[i], in four interleaved partial sums (which the
// compiler may keep in one vector register).
double dot(const double* a, const double* b, std::size_t n) {
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t k = 0; k < 4; ++k) part[k] = part[k] + a[i + k] * b[i + k];
  for (std::size_t k = 0; i < n; ++i, ++k) part[k] = part[k] + a[i] * b[i];
  return (part[0] + part[1]) + (part[2] + part[3]);
}

// Likelihood ratio of the noisy magnitude's bins, signal (|x| above the
// model threshold) against noise, for a generalised Gaussian
// exp(-|x / a| ^ nu) fitted to the band's moments m2 and m4 (noise
// variance 1); also the model's P(signal) / P(noise).
void model_likelihood(double m2, double m4, band_tables& t) {
  const model_grid& g = grid();
  const double vx = std::max(m2 - 1, 1e-3);
  const double nu = g.shape_for((m4 - 6 * vx - 3) / (vx * vx));
  const double a = std::sqrt(vx * std::tgamma(1 / nu) / std::tgamma(3 / nu));
  // In double throughout: the tables need nothing like long double's digits.
  using in_double = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
  std::vector<double> G(g.edges.size());
  for (std::size_t k = 0; k < G.size(); ++k)
    G[k] = boost::math::gamma_p(1 / nu, std::pow(g.edges[k] / a, nu), in_double());
  const std::size_t cells = g.edges.size() - 1;
  std::vector<double> mass(cells);
  for (std::size_t i = 0; i < cells; ++i) mass[i] = G[i + 1] - G[i];
  const double p_noise = G[g.threshold_edge];
  const double p_signal = 1 - p_noise;
  t.likelihood.resize(table_length);
  double running = 0.0;
  for (int k = 0; k < table_length; ++k) {
    // The cells below the threshold edge are noise, the others signal.
    const double* row = &g.kernel[k * cells];
    const std::size_t split = static_cast<std::size_t>(g.threshold_edge);
    const double noise = dot(row, mass.data(), split);
    const double signal = dot(row + split, mass.data() + split, cells - split);
    const double f1 = signal / std::max(p_signal, DBL_MIN);
    const double f0 = noise / std::max(p_noise, DBL_MIN);
    const double ratio = std::min(std::max(f1 / std::max(f0, DBL_MIN), 1e-12), 1e12);
    running = k == 0 ? ratio : std::max(running, ratio);  // non-decreasing
    t.likelihood[k] = running;
  }
  t.prior_factor = p_signal / std::max(p_noise, DBL_MIN);
}

// A histogram smoothed by a Gaussian of `width` bins and divided by its
// count (at least 1).
std::vector<double> smoothed(const std::vector<std::uint64_t>& counts, double width) {
  width = std::max(width, 0.5);
  const int reach = static_cast<int>(std::ceil(3 * width));
  std::vector<double> w(2 * reach + 1);
  double total = 0.0;
  for (int t = -reach; t <= reach; ++t) {
    const double z = t / width;
    total += w[t + reach] = std::exp(-0.5 * (z * z));
  }
  for (double& x : w) x /= total;
  double n = 0.0;
  for (std::uint64_t c : counts) n += static_cast<double>(c);
  n = std::max(n, 1.0);
  std::vector<double> h(counts.size(), 0.0);
  const int K = static_cast<int>(counts.size());
  for (int k = 0; k < K; ++k) {
    double s = 0.0;
    for (int t = -reach; t <= reach; ++t)
      if (k - t >= 0 && k - t < K) s += static_cast<double>(counts[k - t]) * w[t + reach];
    h[k] = s / n;
  }
  return h;
}

}  // namespace

std::vector<std::array<double, 3>> band_noise_gains(int levels) {
  const std::vector<double> lowpass{0.125, 0.375, 0.375, 0.125};
  const std::vector<double> highpass{0.5, -0.5};
  std::vector<std::array<double, 3>> gains(levels);
  std::vector<double> chain{1.0};
  for (int s = 0; s < levels; ++s) {
    const std::vector<double> low = convolve(chain, dilate(lowpass, 1 << s));
    const std::vector<double> high = convolve(chain, dilate(highpass, 1 << s));
    const double gl = sum_of_squares(low), gh = sum_of_squares(high);
    gains[s] = {gl * gh, gh * gl, gh * gh};
    chain = low;
  }
  return gains;
}

band_tables make_tables(const band_statistics& stats) {
  band_tables t;
  const double n = std::max(stats.count, 1.0);
  const double m2 = table_step * table_step * stats.sum_squares / n;
  const double m4 = std::pow(table_step, 4) * stats.sum_fourth / n;
  model_likelihood(m2, m4, t);
  const std::vector<double> h1 = smoothed(stats.masked, histogram_smoothing / table_step);
  const std::vector<double> h0 = smoothed(stats.unmasked, histogram_smoothing / table_step);
  const double tiny = 1e-6 / table_length;
  t.prior.resize(table_length);
  double running = 0.0;
  for (int k = 0; k < table_length; ++k) {
    const double ratio = (h1[k] + tiny) / (h0[k] + tiny);
    running = k == 0 ? ratio : std::max(running, ratio);
    t.prior[k] = std::min(std::max(running, 1e-12), 1e12);
  }
  return t;
}

}  // namespace waveprob::engine
