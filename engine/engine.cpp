#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/band_model.h"
#include "engine/block_wiener.h"
#include "engine/noise_estimate.h"
#include "engine/strip.h"
#include "engine/thread_team.h"

namespace waveprob::engine {
namespace {

constexpr int max_levels = 10;

// Strips of about this many rows keep a round of the stream (one column
// through every stage, some fifty columns of the strip's height) within a
// core's second-level cache.
constexpr int cached_strip_rows = 2560;

void check(const settings& s, int M, int N) {
  if (M < 0 || N < 0) throw std::invalid_argument("negative image dimension");
  if (s.levels < 1 || s.levels > max_levels)
    throw std::invalid_argument("LEVELS must be a whole number from 1 to 10");
  if (s.half_sizes.empty()) throw std::invalid_argument("HALFSIZE must not be empty");
  for (int h : s.half_sizes)
    if (h < 0 || h > 1 << 20)
      throw std::invalid_argument("HALFSIZE must hold whole numbers from 0 to 1048576");
  if (!(s.threshold >= 0.0) || !std::isfinite(s.threshold))
    throw std::invalid_argument("THRESHOLD must be finite and non-negative");
  if (s.threads < 0) throw std::invalid_argument("THREADS must not be negative");
  if (s.stages < 1 || s.stages > 2) throw std::invalid_argument("STAGES must be 1 or 2");
  if (!(s.full_scale > 0.0) || !std::isfinite(s.full_scale))
    throw std::invalid_argument("FULL_SCALE must be finite and positive");
}

// The first owned row of each strip, and the padded image's row count last.
// Strips own whole chunks (but the last) and are as equal as that allows;
// there are as few as keep each within the cache, or more to give every
// thread one where the halos stay small beside them.
std::vector<int> strip_starts(const image_plan& p, int threads) {
  const int owned_target = std::max(cached_strip_rows - 2 * p.halo, 2 * p.halo);
  int count = std::max(1, (p.rows + owned_target - 1) / owned_target);
  if (count < threads && p.rows >= threads * 4 * p.halo) count = threads;
  const int chunks = (p.rows + chunk_rows - 1) / chunk_rows;
  count = std::min(count, chunks);
  std::vector<int> starts;
  for (int k = 0; k < count; ++k)
    starts.push_back(static_cast<int>(static_cast<long long>(chunks) * k / count * chunk_rows));
  starts.push_back(p.rows);
  return starts;
}

// Owned rows: strip k owns rows first[k] to last[k] - 1.
struct row_ranges {
  std::vector<int> first, last;
  int size() const { return static_cast<int>(first.size()); }
  double rows() const {
    double n = 0;
    for (int k = 0; k < size(); ++k) n += last[k] - first[k];
    return n;
  }
};

// The strips of the second sweep: every row, one strip after another.
row_ranges cover(const std::vector<int>& starts) {
  row_ranges r;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    r.first.push_back(starts[k]);
    r.last.push_back(starts[k + 1]);
  }
  return r;
}

// The strips of the first sweep.  The band statistics (moments, energy
// histograms) are averages: on large images (above
// sampled_statistics_pixels of padded image) every other band of 1024 rows
// gives them as well as every row, spread over the whole height, for about
// half the work.  Smaller images use every row, as the second sweep does.
constexpr double sampled_statistics_pixels = 8e6;
constexpr int sampled_band_rows = 4 * chunk_rows;

row_ranges statistics_strips(const image_plan& p, const std::vector<int>& starts) {
  if (static_cast<double>(p.rows) * p.cols <= sampled_statistics_pixels) return cover(starts);
  row_ranges r;
  for (int top = 0; top < p.rows; top += 2 * sampled_band_rows) {
    r.first.push_back(top);
    r.last.push_back(std::min(p.rows, top + sampled_band_rows));
  }
  return r;
}

// The strips' statistics added up: histograms in any order (integers), the
// moments chunk by chunk in the image's row order.
std::vector<std::array<band_statistics, orientations>> combine(
    const image_plan& p, const row_ranges& strips, const std::vector<strip_statistics>& parts) {
  std::vector<std::array<band_statistics, orientations>> total(p.levels);
  for (int level = 0; level < p.levels; ++level) {
    for (int b = 0; b < orientations; ++b) {
      band_statistics& t = total[level][b];
      t.count = strips.rows() * p.cols;
      for (const strip_statistics& part : parts) {
        const strip_statistics::band& band = part.bands[level][b];
        for (std::size_t c = 0; c < band.sum_squares.size(); ++c) {
          t.sum_squares += band.sum_squares[c];
          t.sum_fourth += band.sum_fourth[c];
        }
        for (int k = 0; k < table_length; ++k) {
          t.masked[k] += band.masked[k];
          t.unmasked[k] += band.unmasked[k];
        }
      }
    }
  }
  return total;
}

// The host's interrupt, seen by every strip: the calling thread asks the
// host (only it may) and raises the flag; each strip checks the flag between
// its columns.
class stop_signal {
 public:
  explicit stop_signal(const interrupt_poll& host) : host_(host) {}
  void poll_host() {
    if (host_()) raised_.store(true, std::memory_order_relaxed);
  }
  void check(bool calling_thread) {
    if (calling_thread) poll_host();
    if (raised_.load(std::memory_order_relaxed)) throw interrupted();
  }

 private:
  const interrupt_poll& host_;
  std::atomic<bool> raised_{false};
};

// The second stage works in single precision in units of sigma, whose
// rounding is about 1e-7 of the largest values: below a 2^17th of the
// image's largest magnitude, sigma is lost in it (and the image as good as
// noise-free), so the second stage is left out.
bool second_stage_applies(const double* image, std::size_t pixels, double sigma) {
  double peak = 0.0;
  for (std::size_t k = 0; k < pixels; ++k) peak = std::max(peak, std::fabs(image[k]));
  return peak / sigma < 131072.0;
}

class stopwatch {
 public:
  explicit stopwatch(const host_hooks& hooks) : hooks_(hooks), start_(clock::now()) {}
  void lap(const char* stage) {
    const clock::time_point now = clock::now();
    if (hooks_.stage_done)
      hooks_.stage_done(hooks_.context, stage, std::chrono::duration<double>(now - start_).count());
    start_ = now;
  }

 private:
  using clock = std::chrono::steady_clock;
  const host_hooks& hooks_;
  clock::time_point start_;
};

}  // namespace

outcome denoise(const double* image, int M, int N, double sigma, const settings& s, double* out,
                double* probability, const host_hooks& hooks) {
  check(s, M, N);
  const std::size_t pixels = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
  if (probability) std::fill(probability, probability + pixels, 0.0);
  outcome result;
  result.sigma = sigma;
  if (M == 0 || N == 0) return result;
  stopwatch watch(hooks);
  if (!(sigma >= 0.0)) {
    result.estimated = true;
    result.sigma = estimate_noise(image, M, N);
    watch.lap("noise estimate");
  }
  if (!(result.sigma > 0.0)) {
    std::copy(image, image + pixels, out);
    return result;
  }
  const image_plan plan(image, M, N, s, result.sigma);
  thread_team team(s.threads > 0 ? s.threads : thread_team::default_size());
  const row_ranges strips = cover(strip_starts(plan, team.size()));
  const row_ranges sampled = statistics_strips(plan, strip_starts(plan, team.size()));
  stop_signal stop(hooks.interrupt);
  // Each worker's rings live in one block, reused strip after strip.
  std::vector<std::vector<double>> ring_memory(team.size());
  const auto make_strip = [&](const row_ranges& r, int k, int worker) {
    return strip(plan, r.first[k], r.last[k], ring_memory[worker],
                 [&stop, worker] { stop.check(worker == 0); });
  };
  const auto poll = [&stop] { stop.poll_host(); };

  std::vector<strip_statistics> parts(sampled.size());
  team.run(
      sampled.size(),
      [&](int k, int worker) { parts[k] = make_strip(sampled, k, worker).gather(); }, poll);
  stop.check(true);
  const auto stats = combine(plan, sampled, parts);
  watch.lap("statistics");

  std::vector<std::array<band_tables, orientations>> tables(plan.levels);
  for (int level = 0; level < plan.levels; ++level)
    for (int b = 0; b < orientations; ++b) tables[level][b] = make_tables(stats[level][b]);
  watch.lap("tables");

  // With a second stage, the first one's result is its guide (left
  // uninitialised: the first stage writes every value).
  const bool second = s.stages == 2 && second_stage_applies(image, pixels, result.sigma);
  std::unique_ptr<double[]> guide(second ? new double[pixels] : nullptr);
  double* first_result = second ? guide.get() : out;
  team.run(
      strips.size(),
      [&](int k, int worker) {
        make_strip(strips, k, worker).shrink(tables, first_result, probability);
      },
      poll);
  stop.check(true);
  watch.lap("shrinkage and rebuild");
  // The rings are done with; the second stage has buffers of its own.
  std::vector<std::vector<double>>().swap(ring_memory);
  if (second) {
    const double a = wiener_noise_weight(result.sigma * 255.0 / s.full_scale);
    block_wiener(image, first_result, out, M, N, result.sigma, a, team,
                 [&stop](int worker) { stop.check(worker == 0); });
    stop.check(true);
    watch.lap("block Wiener");
  }
  return result;
}

// The colour basis: the rows (1 1 1) / sqrt(3), (1 0 -1) / sqrt(2) and
// (1 -2 1) / sqrt(6) of an orthonormal matrix, whose inverse is its
// transpose.  Written value by value, each sum in the order written, so
// that no summation order or fused multiply-add of a library moves a bit.
namespace {

const char* const colour_channel_names[3] = {"luminance", "red - blue difference",
                                             "green - magenta difference"};

// Channel k of the colour basis from the n values of each of r, g and b.
void colour_channel(int k, const double* r, const double* g, const double* b, double* c,
                    std::size_t n) {
  const double root3 = std::sqrt(3.0), root2 = std::sqrt(2.0), root6 = std::sqrt(6.0);
  if (k == 0)
    for (std::size_t i = 0; i < n; ++i) c[i] = (r[i] + g[i] + b[i]) / root3;
  else if (k == 1)
    for (std::size_t i = 0; i < n; ++i) c[i] = (r[i] - b[i]) / root2;
  else
    for (std::size_t i = 0; i < n; ++i) c[i] = (r[i] + b[i] - 2.0 * g[i]) / root6;
}

// The three channels of the colour basis back to red, green and blue, in
// place.
void colour_back(double* first, double* second, double* third, std::size_t n) {
  const double root3 = std::sqrt(3.0), root2 = std::sqrt(2.0), root6 = std::sqrt(6.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double luminance = first[i] / root3, difference = second[i] / root2,
                 green_magenta = third[i] / root6;
    first[i] = luminance + difference + green_magenta;
    second[i] = luminance - 2.0 * green_magenta;
    third[i] = luminance - difference + green_magenta;
  }
}

}  // namespace

std::array<outcome, 3> denoise_colour(const double* image, int M, int N, double sigma,
                                      const settings& s, double* out, double* probability,
                                      const host_hooks& hooks) {
  check(s, M, N);
  const std::size_t pixels = static_cast<std::size_t>(M) * static_cast<std::size_t>(N);
  const double* red = image;
  const double* green = image + pixels;
  const double* blue = image + 2 * pixels;
  // One channel at a time: its input here, its result straight into `out`.
  std::unique_ptr<double[]> channel(new double[pixels]);
  std::array<outcome, 3> results;
  for (int k = 0; k < 3; ++k) {
    if (hooks.heading) {
      char text[64];
      std::snprintf(text, sizeof text, "channel %d of 3, %s", k + 1, colour_channel_names[k]);
      hooks.heading(hooks.context, text);
    }
    stopwatch watch(hooks);
    colour_channel(k, red, green, blue, channel.get(), pixels);
    watch.lap("colour transform");
    results[k] = denoise(channel.get(), M, N, sigma, s, out + k * pixels,
                         probability ? probability + k * pixels : nullptr, hooks);
  }
  channel.reset();
  stopwatch watch(hooks);
  colour_back(out, out + pixels, out + 2 * pixels, pixels);
  watch.lap("inverse colour transform");
  return results;
}

}  // namespace waveprob::engine
