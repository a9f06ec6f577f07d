#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "engine/band_model.h"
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

// The strips' statistics added up: histograms in any order (integers), the
// moments chunk by chunk in the image's row order.
std::vector<std::array<band_statistics, orientations>> combine(
    const image_plan& p, const std::vector<strip_statistics>& parts) {
  std::vector<std::array<band_statistics, orientations>> total(p.levels);
  for (int level = 0; level < p.levels; ++level) {
    for (int b = 0; b < orientations; ++b) {
      band_statistics& t = total[level][b];
      t.count = static_cast<double>(p.rows) * p.cols;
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
    result.sigma = estimate_noise(image, M, N, band_noise_gains(1)[0][2]);
    watch.lap("noise estimate");
  }
  if (!(result.sigma > 0.0)) {
    std::copy(image, image + pixels, out);
    return result;
  }
  const image_plan plan(image, M, N, s, result.sigma);
  thread_team team(s.threads > 0 ? s.threads : thread_team::default_size());
  const std::vector<int> starts = strip_starts(plan, team.size());
  const int strips = static_cast<int>(starts.size()) - 1;
  stop_signal stop(hooks.interrupt);
  // Each worker's rings live in one block, reused strip after strip.
  std::vector<std::vector<double>> ring_memory(team.size());
  const auto make_strip = [&](int k, int worker) {
    return strip(plan, starts[k], starts[k + 1], ring_memory[worker],
                 [&stop, worker] { stop.check(worker == 0); });
  };
  const auto poll = [&stop] { stop.poll_host(); };

  std::vector<strip_statistics> parts(strips);
  team.run(
      strips, [&](int k, int worker) { parts[k] = make_strip(k, worker).gather(); }, poll);
  stop.check(true);
  const auto stats = combine(plan, parts);
  watch.lap("statistics");

  std::vector<std::array<band_tables, orientations>> tables(plan.levels);
  for (int level = 0; level < plan.levels; ++level)
    for (int b = 0; b < orientations; ++b) tables[level][b] = make_tables(stats[level][b]);
  watch.lap("tables");

  team.run(
      strips, [&](int k, int worker) { make_strip(k, worker).shrink(tables, out, probability); },
      poll);
  stop.check(true);
  watch.lap("shrinkage and rebuild");
  return result;
}

}  // namespace waveprob::engine
