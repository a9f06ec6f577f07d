// [XHAT, SIGMA_USED, PROB] = denoise_engine(Y, SIGMA, LEVELS, HALFSIZE, THRESHOLD, THREADS,
//                                           WANT_PROB, STAGES, FULL_SCALE, VERBOSE)
// The private engine of denoise_image, which checks and documents the
// options; a negative SIGMA asks for an estimate, THREADS 0 for one thread
// per core, PROB is empty unless WANT_PROB is non-zero, and a non-zero
// VERBOSE prints a line per step with its time.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/engine.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

enum argument_index {
  image,
  sigma,
  levels,
  half_sizes,
  threshold,
  threads,
  want_probability,
  stages,
  full_scale,
  verbose
};

void output_sizes(const call_data& c, std::size_t rows[], std::size_t cols[]) {
  const bool want = c.real[want_probability] != 0.0;
  rows[0] = static_cast<std::size_t>(c.rows), cols[0] = static_cast<std::size_t>(c.cols);
  rows[1] = cols[1] = 1;
  rows[2] = want ? static_cast<std::size_t>(c.rows) : 0;
  cols[2] = want ? static_cast<std::size_t>(c.cols) : 0;
}

waveprob::engine::settings read_settings(const call_data& c) {
  waveprob::engine::settings s;
  s.levels = c.integer[levels];
  s.half_sizes.clear();
  for (std::size_t k = 0; k < c.length[half_sizes]; ++k) {
    const double h = c.data[half_sizes][k];
    if (!(h >= 0.0 && h <= 1048576.0 && h == std::trunc(h)))
      throw std::invalid_argument("HALFSIZE must hold whole numbers from 0 to 1048576");
    s.half_sizes.push_back(static_cast<int>(h));
  }
  s.threshold = c.real[threshold];
  s.threads = c.integer[threads];
  s.stages = c.integer[stages];
  s.full_scale = c.real[full_scale];
  return s;
}

// The host's console, for a line per step.
struct console {
  void (*print)(const char* text);
};

void report_step(void* context, const char* step, double seconds) {
  char line[160];
  std::snprintf(line, sizeof line, "denoise_image: %-24s %8.3f s\n", step, seconds);
  static_cast<const console*>(context)->print(line);
}

void kernel(const call_data& c, double* const out[]) {
  const std::size_t count = static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.cols);
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(c.data[image][k])) throw std::invalid_argument("Y must be finite");
  const double given = c.real[sigma];
  if (std::isnan(given) || std::isinf(given))
    throw std::invalid_argument("SIGMA must be finite (negative to estimate it)");
  waveprob::engine::host_hooks hooks;
  hooks.interrupt = c.interrupt;
  console host_console{c.print};
  if (c.real[verbose] != 0.0 && c.print) {
    hooks.stage_done = report_step;
    hooks.context = &host_console;
  }
  const waveprob::engine::outcome o =
      waveprob::engine::denoise(c.data[image], c.rows, c.cols, given, read_settings(c), out[0],
                                c.real[want_probability] != 0.0 ? out[2] : nullptr, hooks);
  out[1][0] = o.sigma;
}

}  // namespace

const plugin& waveprob_plugin() {
  static const plugin p = [] {
    plugin d = {"denoise_engine",
                3,
                "denoise_engine requires three output arguments [XHAT SIGMA_USED PROB].",
                10,
                "denoise_engine requires ten input arguments [Y SIGMA LEVELS HALFSIZE THRESHOLD "
                "THREADS WANT_PROB STAGES FULL_SCALE VERBOSE]",
                {{"Y", argument_kind::image},
                 {"SIGMA", argument_kind::real_scalar},
                 {"LEVELS", argument_kind::half_size},
                 {"HALFSIZE", argument_kind::table},
                 {"THRESHOLD", argument_kind::real_scalar},
                 {"THREADS", argument_kind::half_size},
                 {"WANT_PROB", argument_kind::real_scalar},
                 {"STAGES", argument_kind::half_size},
                 {"FULL_SCALE", argument_kind::real_scalar},
                 {"VERBOSE", argument_kind::real_scalar}},
                image,
                0,
                output_shape::custom,
                -1,
                kernel};
    d.output_sizes = output_sizes;
    return d;
  }();
  return p;
}
