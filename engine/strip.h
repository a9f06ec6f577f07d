// One horizontal strip of the padded image, streamed column by column
// through the decomposition, the statistics or the shrinkage, and the
// rebuild.
//
// A strip computes a range of rows of every band; it owns the middle of
// that range and computes a margin above and below (the halo) only because
// the filters down the columns and the windows reach across it.  Values in
// the halo next to a strip's edge are wrong (the filters mirror there, not
// at the image's edge), but no owned value depends on them.  So each owned
// value is the same whatever the strips, and strips run on their own,
// side by side on several threads.  Short columns also keep a round of the
// stream within a core's cache.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/band_model.h"
#include "engine/engine.h"
#include "engine/stream.h"

namespace waveprob::engine {

constexpr int orientations = 3;  // horizontal, vertical, diagonal detail

// Moments are summed over chunks of this many rows of the padded image, a
// chunk wholly inside one strip, and the chunks' sums are added in order:
// the same sums for any division into strips.
constexpr int chunk_rows = 256;

// What the strips share: the padded image's geometry and the settings.
struct image_plan {
  const double* image;
  int M, N, levels;
  int before, after;           // padding, rows and columns alike
  int rows, cols;              // of the padded image
  std::vector<int> half_size;  // per level 0 .. levels-1
  int halo;                    // rows a strip computes beyond those it owns
  // Reciprocal of one table unit of each band, levels 0 .. levels.
  std::vector<std::array<double, orientations>> reciprocal_unit;
  std::vector<int> source_row;  // image row of each padded row
  std::vector<std::vector<double>>
      inverse_window_rows;  // 1 / clipped window height, by level and row
  int sample_step;          // unmasked energies are sampled on every such row and column
  double mask_bound;        // the mask in table units

  image_plan(const double* image, int M, int N, const settings& s, double sigma);
};

// What the first sweep of one strip gathers: by level and orientation, the
// energy histograms, and the moments by chunk (in chunk order).
struct strip_statistics {
  struct band {
    std::vector<std::uint64_t> masked = std::vector<std::uint64_t>(table_length, 0);
    std::vector<std::uint64_t> unmasked = std::vector<std::uint64_t>(table_length, 0);
    std::vector<double> sum_squares, sum_fourth;  // one per owned chunk
  };
  int first_chunk = 0;
  std::vector<std::array<band, orientations>> bands;  // by level
};

class strip {
 public:
  // Rows own_top .. own_bottom-1 of the padded image, computed with the
  // plan's halo.  `between_columns` is called between rounds of the stream
  // (it throws to stop the sweep).
  // `ring_memory` holds the stream's rings; it may serve strip after strip.
  strip(const image_plan& plan, int own_top, int own_bottom, std::vector<double>& ring_memory,
        std::function<void()> between_columns);
  ~strip();

  strip_statistics gather();

  // The owned rows of the rebuilt image into `out` (M x N), and of the
  // finest level's largest probability into `probability` when not null.
  void shrink(const std::vector<std::array<band_tables, orientations>>& tables, double* out,
              double* probability);

 private:
  struct rings;
  struct rebuild_rings;
  struct scratch;

  rings forward_stages(stream& st);
  void pad_column(column_ring& ring, int j);
  void forward_column(const column_ring& source, column_ring* low,
                      const std::array<column_ring*, orientations>& bands, int level, int j);
  void sums_across(const column_ring& band, int level, int b, int j);
  void add_moments(const double* d, int level, int b, strip_statistics& stats);
  void gather_column(const rings& r, int level, int j, strip_statistics& stats);
  void shrink_column(const rings& r, const rebuild_rings& rebuild,
                     const std::array<band_tables, orientations>& tables, int level, int j,
                     double* probability);
  void a_column(const column_ring& lowpass, const rebuild_rings& rebuild, int level, int j);
  void rebuild_column(const rebuild_rings& rebuild, column_ring* rebuilt, int level, int j,
                      double* out);
  std::vector<ring_read> window_reads(const rings& r, int level) const;

  const image_plan& p_;
  int top_, bottom_, own_top_, own_bottom_;
  int n_;  // rows computed
  std::vector<double>& ring_memory_;
  std::function<void()> between_;
  std::unique_ptr<scratch> work_;
};

}  // namespace waveprob::engine
