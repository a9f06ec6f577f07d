// ARRAY_OUT = pundrel(SECTOR_BIN, DETAIL)
#include "core/statistics.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument class_map{0, "SECTOR_BIN"};
constexpr image_argument detail{1, "DETAIL"};
constexpr argument_list arguments = list_arguments(class_map, detail);

// One entry per selected position; the count of each row is kept for the
// kernel, which places the rows itself.
std::size_t list_length(call_data& c) {
  c.list_layout.resize(static_cast<std::size_t>(c.rows));
  return waveprob::count_selected_by_row(c.list_layout.data(), c.image(class_map), c.rows, c.cols);
}

void kernel(const call_data& c, double* const out[]) {
  waveprob::selected_magnitudes(out[0], c.image(class_map), c.image(detail), c.rows, c.cols,
                                c.list_layout.data());
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "pundrel";
  d.output_count = 1;
  // The messages are the system's fixed texts, which callers match:
  // "program" and the double blank stay.
  d.output_count_message = "program requires one  output argument [ARRAY_OUT].";
  d.input_count_message = "program requires two input arguments [SECTOR_BIN DETAIL]";
  d.arguments = arguments;
  d.dimensions_from = detail;
  d.outputs = output_shape::list;
  d.list_length = list_length;
  d.kernel = kernel;
  return d;
}
