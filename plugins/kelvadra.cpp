// LOWPASS, HOR_DETAIL, VER_DETAIL, DIAG_DETAIL = kelvadra(ARRAY_IN, SCALE)
#include "core/transform.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument array_in{0, "ARRAY_IN"};
constexpr level_argument scale{1, "SCALE"};
constexpr argument_list arguments = list_arguments(array_in, scale);

// forward_transform writes the four bands through out[0] to out[3] in the order of the outputs
// above, LOWPASS first; output_count 4 has to match that.
void kernel(const call_data& c, double* const out[]) {
  waveprob::forward_transform(out[0], out[1], out[2], out[3], c.image(array_in), c.rows, c.cols,
                              c.level(scale), c.interrupt);
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "kelvadra";
  d.output_count = 4;
  d.output_count_message =
      "kelvadra requires four output arguments [LOWPASS HOR_DETAIL VER_DETAIL DIAG_DETAIL].";
  d.input_count_message = "kelvadra requires two input arguments [ARRAY_IN SCALE]";
  d.arguments = arguments;
  d.dimensions_from = array_in;
  // The minimum size and its factor are the forward transform's own constants, not the inverse
  // ones that ardavlek uses.
  d.min_size = waveprob::forward_min_size;
  d.min_size_factor = waveprob::forward_size_factor;
  d.outputs = output_shape::image;
  d.kernel = kernel;
  return d;
}
