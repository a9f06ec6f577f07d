// ARRAY_OUT = tormissa(ARRAY_IN, THRESHOLD)
#include "core/statistics.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument array_in{0, "ARRAY_IN"};
constexpr real_argument threshold{1, "THRESHOLD"};
constexpr argument_list arguments = list_arguments(array_in, threshold);

// The kernel writes 1 or 0 per position. The statistics tests show that the magnitude is truncated
// before the comparison: with THRESHOLD 2.0, both 2.7 and -2.7 give 1 and 0.4 gives 0. A NaN
// coefficient is never marked.
void kernel(const call_data& c, double* const out[]) {
  waveprob::threshold_mask(out[0], c.image(array_in), c.rows, c.cols, c.real(threshold));
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "tormissa";
  d.output_count = 1;
  d.output_count_message = "tormissa requires one output argument [ARRAY_OUT].";
  d.input_count_message = "tormissa requires two input arguments [ARRAY_IN THRESHOLD]";
  d.arguments = arguments;
  d.dimensions_from = array_in;
  d.outputs = output_shape::image;
  d.kernel = kernel;
  return d;
}
