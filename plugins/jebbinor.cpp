// PROB = jebbinor(DETAIL, DETAIL_COARSER, LIKELIHOOD_RATIO, PRIOR_RATIO,
//                 WINDOW_HALFSIZE, PRIOR_FACTOR)
#include "core/statistics.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument detail{0, "DETAIL"};
constexpr image_argument detail_coarser{1, "DETAIL_COARSER"};
// Tables reach the kernel as a pointer and a length, so the two tables may differ in size. The
// statistics tests show that an empty likelihood table makes significance_probability throw
// std::invalid_argument.
constexpr table_argument likelihood_ratio{2, "LIKELIHOOD_RATIO"};
constexpr table_argument prior_ratio{3, "PRIOR_RATIO"};
// The statistics tests show that a negative WINDOW_HALFSIZE makes the kernel throw
// std::invalid_argument.
constexpr half_size_argument window_half_size{4, "WINDOW_HALFSIZE"};
constexpr real_argument prior_factor{5, "PRIOR_FACTOR"};
constexpr argument_list arguments = list_arguments(detail, detail_coarser, likelihood_ratio,
                                                   prior_ratio, window_half_size, prior_factor);

// Both tables are read once and passed on as value and length pairs. The result goes through
// out[0], one probability per position. c.interrupt lets the host stop the window loops, which
// then throw interrupted.
void kernel(const call_data& c, double* const out[]) {
  const table_values likelihood = c.table(likelihood_ratio);
  const table_values prior = c.table(prior_ratio);
  waveprob::significance_probability(out[0], c.image(detail), c.image(detail_coarser), c.rows,
                                     c.cols, likelihood.values, likelihood.length, prior.values,
                                     prior.length, c.real(prior_factor),
                                     c.half_size(window_half_size), c.interrupt);
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "jebbinor";
  d.output_count = 1;
  // The messages are the system's fixed texts, which callers match: "one
  // output arguments" stays.
  d.output_count_message = "jebbinor requires one output arguments [PROB].";
  d.input_count_message =
      "jebbinor requires six input arguments [DETAIL DETAIL_COARSER LIKELIHOOD_RATIO "
      "PRIOR_RATIO WINDOW_HALFSIZE PRIOR_FACTOR]";
  d.arguments = arguments;
  // DETAIL sets the rows and columns, and DETAIL_COARSER is read with those same dimensions.
  d.dimensions_from = detail;
  d.outputs = output_shape::image;
  d.kernel = kernel;
  return d;
}
