// The denoising engine without a host: same result for any number of
// threads and strips, the host's interrupt, the settings it refuses, and
// the images too small or too plain to denoise.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/mirror.h"
#include "engine/block_wiener.h"
#include "engine/noise_estimate.h"
#include "engine/stream.h"
#include "engine/thread_team.h"
#include "testing.h"

using namespace waveprob;
using testing_support::same_bits;

namespace {

// Shapes, a ramp and noise: every band has signal somewhere.
std::vector<double> test_image(int M, int N, double sigma, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> y(static_cast<std::size_t>(M) * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i)
      y[i + static_cast<std::size_t>(M) * j] =
          100.0 * ((i / 37 + j / 53) % 3) + 0.05 * i +
          40.0 * ((i - 200) * (i - 200) + (j - 90) * (j - 90) < 3600) + noise(engine);
  return y;
}

std::vector<double> denoised(const std::vector<double>& y, int M, int N, double sigma,
                             engine::settings s, std::vector<double>* probability = nullptr) {
  std::vector<double> out(y.size(), -7.0);
  if (probability) probability->assign(y.size(), -7.0);
  engine::denoise(y.data(), M, N, sigma, s, out.data(),
                  probability ? probability->data() : nullptr);
  return out;
}

double rms_error(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(s / static_cast<double>(a.size()));
}

}  // namespace

// Tall images are cut into strips, a number that depends on the threads;
// each strip computes a halo of rows that only its neighbour owns.  The
// result, the probability map and the estimated sigma are the same to the
// bit for any split, with small windows and with large ones (whose sums run
// across the columns with restarts every 16).
TEST(Engine, SameBitsForAnyNumberOfThreads) {
  struct size_case {
    int M, N;
    std::vector<int> half_sizes;
  };
  // The subset's tall images are narrower (as many strips of rows, fewer
  // columns in each), and it takes fewer numbers of threads.
  const bool subset = testing_support::size_subset();
  const std::vector<int> thread_counts =
      subset ? std::vector<int>{2, 5} : std::vector<int>{2, 3, 5};
  for (const size_case& c :
       {size_case{3000, subset ? 16 : 200, {3, 2, 1}}, size_case{2700, subset ? 16 : 150, {12}},
        size_case{300, 260, {3, 2, 1}}}) {
    const std::vector<double> y = test_image(c.M, c.N, 20.0, 7);
    engine::settings s;
    s.half_sizes = c.half_sizes;
    s.threads = 1;
    std::vector<double> p1, p;
    const std::vector<double> one = denoised(y, c.M, c.N, 20.0, s, &p1);
    for (int threads : thread_counts) {
      s.threads = threads;
      EXPECT_TRUE(same_bits(one, denoised(y, c.M, c.N, 20.0, s, &p)))
          << c.M << " x " << c.N << ", " << threads << " threads";
      EXPECT_TRUE(same_bits(p1, p)) << c.M << " x " << c.N << ", " << threads << " threads";
    }
    std::vector<double> o1(y.size()), o2(y.size());
    s.threads = 1;
    const auto e1 = engine::denoise(y.data(), c.M, c.N, -1.0, s, o1.data(), nullptr);
    s.threads = 4;
    const auto e2 = engine::denoise(y.data(), c.M, c.N, -1.0, s, o2.data(), nullptr);
    EXPECT_TRUE(e1.estimated);
    EXPECT_EQ(testing_support::bits(e1.sigma), testing_support::bits(e2.sigma));
    EXPECT_TRUE(same_bits(o1, o2));
  }
}

// The engine denoises: far closer to the clean image than the noisy one,
// and the probabilities are probabilities.
TEST(Engine, RemovesMostOfTheNoise) {
  const int M = 300, N = 260;
  const std::vector<double> clean = test_image(M, N, 0.0, 1);
  const std::vector<double> noisy = test_image(M, N, 20.0, 1);
  std::vector<double> p;
  const std::vector<double> out = denoised(noisy, M, N, 20.0, {}, &p);
  EXPECT_LT(rms_error(out, clean), 0.4 * rms_error(noisy, clean));
  for (double v : p) ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v;
}

// Images smaller than the filters' reach are padded by repeated mirroring;
// a constant image has nothing to estimate; sigma 0 gives the image back.
TEST(Engine, SmallAndPlainImages) {
  for (const auto& size : {std::pair<int, int>{1, 1}, {1, 9}, {9, 1}, {5, 7}, {2, 300}}) {
    const auto [M, N] = size;
    const std::vector<double> y = test_image(M, N, 5.0, 3);
    const std::vector<double> out = denoised(y, M, N, 5.0, {});
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(same_bits(y, denoised(y, M, N, 0.0, {}))) << M << " x " << N;
  }
  const std::vector<double> flat(64 * 80, 42.0);
  std::vector<double> out(flat.size());
  const auto o = engine::denoise(flat.data(), 64, 80, -1.0, {}, out.data(), nullptr);
  EXPECT_TRUE(o.estimated);
  EXPECT_EQ(o.sigma, 0.0);
  EXPECT_TRUE(same_bits(flat, out));
  EXPECT_NO_THROW(engine::denoise(nullptr, 0, 5, 3.0, {}, nullptr, nullptr));
}

// A colour image goes through luminance and two colour differences, each
// denoised as a grey image, and back: the same bits as that literal
// pipeline, sigma given and estimated, with the probability maps, on a
// small image and a thin one.
TEST(Engine, ColourMatchesTheLiteralBasis) {
  for (const auto& size : {std::pair<int, int>{41, 37}, {3, 70}}) {
    const auto [M, N] = size;
    const std::size_t n = static_cast<std::size_t>(M) * N;
    std::vector<double> rgb;
    for (unsigned k = 0; k < 3; ++k) {
      const std::vector<double> channel = test_image(M, N, 15.0, 20 + k);
      rgb.insert(rgb.end(), channel.begin(), channel.end());
    }
    const double* r = rgb.data();
    const double* g = r + n;
    const double* b = g + n;
    for (const double sigma : {15.0, -1.0}) {
      std::vector<double> want(3 * n), want_p(3 * n), channel(n);
      double want_sigma[3];
      for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < n; ++i)
          channel[i] = k == 0   ? (r[i] + g[i] + b[i]) / std::sqrt(3.0)
                       : k == 1 ? (r[i] - b[i]) / std::sqrt(2.0)
                                : (r[i] + b[i] - 2.0 * g[i]) / std::sqrt(6.0);
        want_sigma[k] = engine::denoise(channel.data(), M, N, sigma, {}, want.data() + k * n,
                                        want_p.data() + k * n)
                            .sigma;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const double l = want[i] / std::sqrt(3.0), d = want[n + i] / std::sqrt(2.0),
                     m = want[2 * n + i] / std::sqrt(6.0);
        want[i] = l + d + m;
        want[n + i] = l - 2.0 * m;
        want[2 * n + i] = l - d + m;
      }
      std::vector<double> got(3 * n), got_p(3 * n);
      const auto results =
          engine::denoise_colour(rgb.data(), M, N, sigma, {}, got.data(), got_p.data());
      EXPECT_TRUE(same_bits(want, got)) << M << " x " << N << ", sigma " << sigma;
      EXPECT_TRUE(same_bits(want_p, got_p)) << M << " x " << N << ", sigma " << sigma;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(testing_support::bits(want_sigma[k]), testing_support::bits(results[k].sigma));
        EXPECT_EQ(results[k].estimated, sigma < 0.0);
      }
    }
  }
}

TEST(Engine, RefusesSettingsOutOfRange) {
  const std::vector<double> y(64, 1.0);
  std::vector<double> out(64);
  const auto bad = [&](engine::settings s) {
    EXPECT_THROW(engine::denoise(y.data(), 8, 8, 1.0, s, out.data(), nullptr),
                 std::invalid_argument);
  };
  engine::settings s;
  s.levels = 0, bad(s);
  s.levels = 11, bad(s);
  s = {}, s.half_sizes = {}, bad(s);
  s = {}, s.half_sizes = {2, -1}, bad(s);
  s = {}, s.threshold = -0.5, bad(s);
  s = {}, s.threshold = NAN, bad(s);
  s = {}, s.threads = -1, bad(s);
}

// The host's poll, asked between the columns of every strip on the calling
// thread, stops the call by throwing (which leaves nothing allocated: the
// sanitizer build checks it), with one thread or several.
TEST(Engine, StopsWhenTheHostAsks) {
  const int M = 3000, N = 120;
  const std::vector<double> y = test_image(M, N, 20.0, 2);
  std::vector<double> out(y.size());
  struct countdown {
    int calls;
    static bool ask(void* self) { return --static_cast<countdown*>(self)->calls < 0; }
  };
  for (int threads : {1, 3}) {
    for (int after : {0, 50, 500}) {
      countdown c{after};
      engine::host_hooks hooks;
      hooks.interrupt = {countdown::ask, &c};
      engine::settings s;
      s.threads = threads;
      EXPECT_THROW(engine::denoise(y.data(), M, N, 20.0, s, out.data(), nullptr, hooks),
                   interrupted)
          << threads << " threads, after " << after;
    }
  }
}

// Columns past the ends of a stream are mirrored about the half-sample
// points, as often as the reach needs.
TEST(Stream, MirrorsAboutTheHalfSamplePoints) {
  const int n = 4;
  const int expected[] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0};
  for (int c = -8; c < 8; ++c) EXPECT_EQ(mirror_index_anywhere(c, n), expected[c + 8]) << c;
}

namespace {

// The second stage written out literally, in double precision: every 16 x
// 16 block of the image mirrored by 16 on each side, on a grid 3 apart, its
// orthonormal 2-D DCT, the gains p^2 / (p^2 + a sigma^2) with the DC from
// the guide, the inverse, and each pixel the mean of its blocks weighted by
// 1 / sum(g^2).
std::vector<double> literal_block_wiener(const std::vector<double>& y, const std::vector<double>& p,
                                         int M, int N, double sigma, double a) {
  const int n = 16, step = 3, pad = 16, rows = M + 2 * pad, cols = N + 2 * pad;
  const double pi = 3.14159265358979323846;
  double T[16][16];
  for (int u = 0; u < n; ++u)
    for (int k = 0; k < n; ++k)
      T[u][k] = std::sqrt((u == 0 ? 1.0 : 2.0) / n) * std::cos(pi * (2 * k + 1) * u / (2.0 * n));
  const auto at = [&](const std::vector<double>& img, int r, int c) {
    return img[mirror_index_anywhere(r - pad, M) +
               static_cast<std::size_t>(M) * mirror_index_anywhere(c - pad, N)];
  };
  const auto dct2 = [&](const double(&b)[16][16], double(&out)[16][16]) {
    for (int v = 0; v < n; ++v)
      for (int u = 0; u < n; ++u) {
        double s = 0.0;
        for (int m = 0; m < n; ++m)
          for (int k = 0; k < n; ++k) s += T[v][m] * T[u][k] * b[m][k];
        out[v][u] = s;
      }
  };
  std::vector<double> num(static_cast<std::size_t>(rows) * cols, 0.0), den(num.size(), 0.0);
  for (int top = 0; top + n <= rows; top += step)
    for (int left = 0; left + n <= cols; left += step) {
      double by[16][16], bp[16][16], cy[16][16], cp[16][16], e[16][16];
      for (int m = 0; m < n; ++m)
        for (int k = 0; k < n; ++k) {
          by[m][k] = at(y, top + m, left + k);
          bp[m][k] = at(p, top + m, left + k);
        }
      dct2(by, cy);
      dct2(bp, cp);
      double g2 = 0.0;
      for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
          const double g = v == 0 && u == 0
                               ? 1.0
                               : cp[v][u] * cp[v][u] / (cp[v][u] * cp[v][u] + a * sigma * sigma);
          e[v][u] = v == 0 && u == 0 ? cp[0][0] : g * cy[v][u];
          g2 += g * g;
        }
      const double w = 1.0 / g2;
      for (int m = 0; m < n; ++m)
        for (int k = 0; k < n; ++k) {
          double s = 0.0;
          for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) s += T[v][m] * T[u][k] * e[v][u];
          num[(top + m) + static_cast<std::size_t>(rows) * (left + k)] += w * s;
          den[(top + m) + static_cast<std::size_t>(rows) * (left + k)] += w;
        }
    }
  std::vector<double> out(static_cast<std::size_t>(M) * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) {
      const std::size_t q = (i + pad) + static_cast<std::size_t>(rows) * (j + pad);
      out[i + static_cast<std::size_t>(M) * j] = num[q] / den[q];
    }
  return out;
}

}  // namespace

// The second stage against its literal definition: the fast transforms,
// the halves of the blocks, the DC, the weights, the mirrored margins and
// the column ranges of the workers all agree with it to single precision.
TEST(BlockWiener, MatchesTheLiteralDefinition) {
  struct size_case {
    int M, N, threads;
  };
  for (const size_case c : {size_case{40, 53, 1}, size_case{7, 300, 3}, size_case{33, 5, 1}}) {
    const double sigma = 10.0;
    const std::vector<double> y = test_image(c.M, c.N, sigma, 11);
    const std::vector<double> guide = test_image(c.M, c.N, 0.0, 11);
    const double a = engine::wiener_noise_weight(sigma);
    const std::vector<double> want = literal_block_wiener(y, guide, c.M, c.N, sigma, a);
    std::vector<double> got(y.size());
    engine::thread_team team(c.threads);
    engine::block_wiener(y.data(), guide.data(), got.data(), c.M, c.N, sigma, a, team, [](int) {});
    double worst = 0.0;
    for (std::size_t k = 0; k < got.size(); ++k)
      worst = std::max(worst, std::fabs(got[k] - want[k]));
    EXPECT_LT(worst, 1e-3 * sigma) << c.M << " x " << c.N;
  }
}

TEST(BlockWiener, NoiseWeightFallsWithSigma) {
  EXPECT_EQ(engine::wiener_noise_weight(5.0), 1.0);
  EXPECT_EQ(engine::wiener_noise_weight(15.0), 1.0);
  EXPECT_NEAR(engine::wiener_noise_weight(20.0), 1.0 - 0.375 * std::log2(20.0 / 15.0), 1e-15);
  EXPECT_EQ(engine::wiener_noise_weight(30.0), 0.625);
  EXPECT_EQ(engine::wiener_noise_weight(100.0), 0.625);
}

// Both stages scale with the image: an image and its noise multiplied by a
// power of two, with its nominal range alike, give the same result
// multiplied (the band statistics neither overflow nor underflow, the
// second stage works in units of sigma).
TEST(Engine, ScalesWithTheImage) {
  const int M = 64, N = 72;
  const std::vector<double> y = test_image(M, N, 20.0, 5);
  const std::vector<double> base = denoised(y, M, N, 20.0, {});
  for (const double scale : {std::ldexp(1.0, -900), std::ldexp(1.0, -500), std::ldexp(1.0, 900)}) {
    std::vector<double> scaled(y);
    for (double& v : scaled) v *= scale;
    engine::settings s;
    s.full_scale = 255.0 * scale;
    const std::vector<double> out = denoised(scaled, M, N, 20.0 * scale, s);
    for (std::size_t k = 0; k < out.size(); ++k)
      ASSERT_EQ(testing_support::bits(out[k] / scale), testing_support::bits(base[k])) << k;
  }
}

// The noise estimate on pure noise of every size that takes a different
// path (blocks of 32, of 16, the diagonal fallback for thin images, the
// sample of 256 blocks for large ones): within a few percent where there
// are patches enough, within a fifth on the thinnest images, the same
// twice, and 0 for a constant image.
TEST(NoiseEstimate, FindsTheDeviationOfPureNoise) {
  struct size_case {
    int M, N;
    double tolerance;
  };
  for (const size_case c :
       {size_case{512, 512, 0.03}, size_case{40, 300, 0.1}, size_case{20, 200, 0.2},
        size_case{9, 400, 0.2}, size_case{1500, 1300, 0.03}}) {
    std::mt19937 engine(3);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<double> y(static_cast<std::size_t>(c.M) * c.N);
    for (double& v : y) v = 100.0 + noise(engine);
    const double s = engine::estimate_noise(y.data(), c.M, c.N);
    EXPECT_NEAR(s / 12.0, 1.0, c.tolerance) << c.M << " x " << c.N;
    EXPECT_EQ(testing_support::bits(s),
              testing_support::bits(engine::estimate_noise(y.data(), c.M, c.N)));
  }
  const std::vector<double> flat(64 * 64, 7.0);
  EXPECT_EQ(engine::estimate_noise(flat.data(), 64, 64), 0.0);
}

// What fools an estimate from the spread of fine detail: a strong fine
// texture (a grating a few pixels across), clipped areas (noise-free), a
// steep ramp.  The estimate stays near the noise added.
TEST(NoiseEstimate, TextureClippingAndRampsDoNotFoolIt) {
  const int M = 384, N = 384;
  std::mt19937 engine(5);
  std::normal_distribution<double> noise(0.0, 5.0);
  std::vector<double> texture(static_cast<std::size_t>(M) * N), clipped(texture.size()),
      ramp(texture.size());
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) {
      const std::size_t k = i + static_cast<std::size_t>(M) * j;
      texture[k] = 128 + 60 * std::sin(0.9 * i) * std::sin(0.7 * j) * (j < N / 2) + noise(engine);
      clipped[k] = std::min(255.0, std::max(0.0, (j < N / 3       ? -50.0
                                                  : j < 2 * N / 3 ? 300.0
                                                                  : 128.0) +
                                                     noise(engine)));
      ramp[k] = 0.6 * i + 0.3 * j + noise(engine);
    }
  for (const auto& [name, image] :
       {std::pair<const char*, const std::vector<double>&>{"texture", texture},
        {"clipped", clipped},
        {"ramp", ramp}}) {
    const double s = engine::estimate_noise(image.data(), M, N);
    EXPECT_NEAR(s / 5.0, 1.0, 0.1) << name << ": " << s;
  }
}
