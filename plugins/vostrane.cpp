// ARRAY_OUT = vostrane(SECTOR_BIN, DETAIL, DETAIL_COARSER, WINDOW_HALFSIZE)
#include "core/statistics.h"
#include "gateway/plugin.h"

using namespace waveprob::gateway;

namespace {

constexpr image_argument class_map{0, "SECTOR_BIN"};
constexpr image_argument detail{1, "DETAIL"};
constexpr image_argument detail_coarser{2, "DETAIL_COARSER"};
constexpr half_size_argument window_half_size{3, "WINDOW_HALFSIZE"};
constexpr argument_list arguments =
    list_arguments(class_map, detail, detail_coarser, window_half_size);

// One entry per selected position.
std::size_t list_length(call_data& c) {
  // Only the total is needed, so the map is scanned as one flat run of rows * cols values. Both
  // factors become std::size_t first, so the product cannot overflow int. Per the statistics
  // tests, only entries exactly equal to 1.0 count.
  return waveprob::count_selected(
      c.image(class_map), static_cast<std::size_t>(c.rows) * static_cast<std::size_t>(c.cols));
}

void kernel(const call_data& c, double* const out[]) {
  // c.list_length tells the kernel how many entries out[0] holds. The entries follow row order
  // rather than the column-major storage. The statistics tests show that a selected position whose
  // window does not fit inside the image gets 0.
  waveprob::selected_neighbourhood_energy(out[0], c.list_length, c.image(class_map),
                                          c.image(detail), c.image(detail_coarser), c.rows, c.cols,
                                          c.half_size(window_half_size), c.interrupt);
}

}  // namespace

plugin waveprob_describe_plugin() {
  plugin d;
  d.name = "vostrane";
  d.output_count = 1;
  // The messages are the system's fixed texts, which callers match: the
  // double blank stays.
  d.output_count_message = "vostrane requires one  output argument [ARRAY_OUT].";
  d.input_count_message =
      "vostrane requires four input arguments [SECTOR_BIN DETAIL DETAIL_COARSER WINDOW_HALFSIZE]";
  d.arguments = arguments;
  d.dimensions_from = detail;
  // A list output pairs with the list_length function set below; the list is not an image of
  // DETAIL's size.
  d.outputs = output_shape::list;
  d.list_length = list_length;
  d.kernel = kernel;
  return d;
}
