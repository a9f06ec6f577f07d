// The denoising engine without a host: same result for any number of
// threads and strips, the host's interrupt, the settings it refuses, and
// the images too small or too plain to denoise.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/stream.h"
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
  for (const size_case& c : {size_case{3000, 200, {3, 2, 1}}, size_case{2700, 150, {12}},
                             size_case{300, 260, {3, 2, 1}}}) {
    const std::vector<double> y = test_image(c.M, c.N, 20.0, 7);
    engine::settings s;
    s.half_sizes = c.half_sizes;
    s.threads = 1;
    std::vector<double> p1, p;
    const std::vector<double> one = denoised(y, c.M, c.N, 20.0, s, &p1);
    for (int threads : {2, 3, 5}) {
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
  for (int c = -8; c < 8; ++c) EXPECT_EQ(engine::mirror(c, n), expected[c + 8]) << c;
}
