// [XHAT, SIGMA_USED, PROB] = denoise_engine(Y, SIGMA, LEVELS, HALFSIZE, THRESHOLD, THREADS,
//                                           WANT_PROB, STAGES, FULL_SCALE, VERBOSE, CHANNELS)
// The private engine of denoise_image, which checks and documents the
// options; a negative SIGMA asks for an estimate, THREADS 0 for one thread
// per core, PROB is empty unless WANT_PROB is non-zero, and a non-zero
// VERBOSE prints a line per step with its time.  CHANNELS is 1 for a grey
// image, or 3 for a colour one (Y M x N x 3, or its channels side by side
// as M x 3N): XHAT and PROB then come as M x 3N, SIGMA_USED as 1 x 3.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/engine.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument image{0, "Y"};
constexpr real_argument sigma{1, "SIGMA"};
constexpr half_size_argument levels{2, "LEVELS"};
constexpr table_argument half_sizes{3, "HALFSIZE"};
constexpr real_argument threshold{4, "THRESHOLD"};
constexpr half_size_argument threads{5, "THREADS"};
constexpr real_argument want_probability{6, "WANT_PROB"};
constexpr half_size_argument stages{7, "STAGES"};
constexpr real_argument full_scale{8, "FULL_SCALE"};
constexpr real_argument verbose{9, "VERBOSE"};
constexpr half_size_argument channels{10, "CHANNELS"};
constexpr argument_list arguments =
    list_arguments(image, sigma, levels, half_sizes, threshold, threads, want_probability, stages,
                   full_scale, verbose, channels);

// 1 or 3 (checked by the kernel before it works).
std::size_t channel_count(const call_data& c) { return c.half_size(channels) == 3 ? 3 : 1; }

void output_sizes(const call_data& c, std::size_t rows[], std::size_t cols[]) {
  const bool want = c.real(want_probability) != 0.0;
  rows[0] = static_cast<std::size_t>(c.rows), cols[0] = static_cast<std::size_t>(c.cols);
  rows[1] = 1;
  cols[1] = channel_count(c);
  rows[2] = want ? static_cast<std::size_t>(c.rows) : 0;
  cols[2] = want ? static_cast<std::size_t>(c.cols) : 0;
}

waveprob::engine::settings read_settings(const call_data& c) {
  waveprob::engine::settings s;
  s.levels = c.half_size(levels);
  s.half_sizes.clear();
  const table_values given = c.table(half_sizes);
  for (std::size_t k = 0; k < given.length; ++k) {
    const double h = given.values[k];
    if (!(h >= 0.0 && h <= 1048576.0 && h == std::trunc(h)))
      throw std::invalid_argument("HALFSIZE must hold whole numbers from 0 to 1048576");
    s.half_sizes.push_back(static_cast<int>(h));
  }
  s.threshold = c.real(threshold);
  s.threads = c.half_size(threads);
  s.stages = c.half_size(stages);
  s.full_scale = c.real(full_scale);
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

void report_heading(void* context, const char* text) {
  char line[160];
  std::snprintf(line, sizeof line, "denoise_image: %s\n", text);
  static_cast<const console*>(context)->print(line);
}

void kernel(const call_data& c, double* const out[]) {
  const int colours = c.half_size(channels);
  if (!(colours == 1 || (colours == 3 && c.cols % 3 == 0)))
    throw std::invalid_argument("CHANNELS must be 1, or 3 with Y's columns a multiple of 3");
  const std::size_t count = static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.cols);
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(c.image(image)[k])) throw std::invalid_argument("Y must be finite");
  const double given = c.real(sigma);
  if (std::isnan(given) || std::isinf(given))
    throw std::invalid_argument("SIGMA must be finite (negative to estimate it)");
  waveprob::engine::host_hooks hooks;
  hooks.interrupt = c.interrupt;
  console host_console{c.print};
  if (c.real(verbose) != 0.0 && c.print) {
    hooks.stage_done = report_step;
    hooks.heading = report_heading;
    hooks.context = &host_console;
  }
  double* probability = c.real(want_probability) != 0.0 ? out[2] : nullptr;
  if (colours == 1) {
    out[1][0] = waveprob::engine::denoise(c.image(image), c.rows, c.cols, given, read_settings(c),
                                          out[0], probability, hooks)
                    .sigma;
    return;
  }
  const auto results = waveprob::engine::denoise_colour(
      c.image(image), c.rows, c.cols / 3, given, read_settings(c), out[0], probability, hooks);
  for (int k = 0; k < 3; ++k) out[1][k] = results[k].sigma;
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "denoise_engine";
  d.output_count = 3;
  d.output_count_message = "denoise_engine requires three output arguments [XHAT SIGMA_USED PROB].";
  d.input_count_message =
      "denoise_engine requires eleven input arguments [Y SIGMA LEVELS HALFSIZE THRESHOLD "
      "THREADS WANT_PROB STAGES FULL_SCALE VERBOSE CHANNELS]";
  d.arguments = arguments;
  d.dimensions_from = image;
  d.outputs = output_shape::custom;
  d.output_sizes = output_sizes;
  d.kernel = kernel;
  return d;
}
