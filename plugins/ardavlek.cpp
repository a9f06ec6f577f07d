// ARRAY_OUT = ardavlek(LOWPASS, HOR_DETAIL, VER_DETAIL, DIAG_DETAIL, SCALE)
#include "core/transform.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

// Each argument pairs its position in the input list, 0 to 4 in the order of the signature above,
// with its name.
constexpr image_argument lowpass{0, "LOWPASS"};
constexpr image_argument hor_detail{1, "HOR_DETAIL"};
constexpr image_argument ver_detail{2, "VER_DETAIL"};
constexpr image_argument diag_detail{3, "DIAG_DETAIL"};
constexpr level_argument scale{4, "SCALE"};
constexpr argument_list arguments =
    list_arguments(lowpass, hor_detail, ver_detail, diag_detail, scale);

void kernel(const call_data& c, double* const out[]) {
  waveprob::inverse_transform(out[0], c.image(lowpass), c.image(hor_detail), c.image(ver_detail),
                              c.image(diag_detail), c.rows, c.cols, c.level(scale), c.interrupt);
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "ardavlek";
  d.output_count = 1;
  // The messages are the system's fixed texts, which callers match: the
  // double blank stays.
  d.output_count_message = "ardavlek requires one  output argument [ARRAY_OUT].";
  d.input_count_message =
      "ardavlek requires five input arguments [LOWPASS HOR_DETAIL VER_DETAIL DIAG_DETAIL SCALE]";
  d.arguments = arguments;
  // LOWPASS sets the call's dimensions, and the size limits come from the core's inverse-transform
  // constants, so no size limit is fixed in this file.
  d.dimensions_from = lowpass;
  d.min_size = waveprob::inverse_min_size;
  d.min_size_factor = waveprob::inverse_size_factor;
  d.outputs = output_shape::image;
  d.kernel = kernel;
  return d;
}
