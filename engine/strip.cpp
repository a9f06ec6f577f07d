#include "engine/strip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/mirror.h"
#include "engine/kernels.h"
#include "engine/stream.h"

namespace waveprob::engine {
namespace {

// The window sums across the columns are running sums: the window of
// column j is that of column j - 1 with one column added and one taken
// away.  Every `running_group` columns (of the padded image, the same for
// every strip) the sum starts afresh, which bounds its rounding.
constexpr int running_group = 16;

}  // namespace

image_plan::image_plan(const double* image_, int M_, int N_, const settings& s, double sigma)
    : image(image_), M(M_), N(N_), levels(s.levels) {
  // Mirror padding just wide enough that the inverse rebuilds every pixel
  // of the image: one level of the inverse at step t = 2^s rebuilds its
  // input except in the first 3t and the last 2t rows and columns, and its
  // lowpass filter spreads the frame of the coarser level's rebuilt lowpass
  // by 2t at the start and t at the end.  From the coarsest kept level
  // down, the frames add up to 3 * 2^(J-1) + 2 * (2^(J-1) - 1) before and
  // 2 * 2^(J-1) + (2^(J-1) - 1) after.
  const int top = 1 << (levels - 1);
  before = 5 * top - 2;
  after = 3 * top - 1;
  rows = M + before + after;
  cols = N + before + after;
  for (int k = 0; k < levels; ++k)
    half_size.push_back(s.half_sizes[std::min<std::size_t>(k, s.half_sizes.size() - 1)]);
  // How far an owned value reaches down or up a column: the forward filters
  // of levels 0 .. J (2t each way at most), a window, the inverse filters of
  // levels J-1 .. 0 (3t), and 16 rows so that a strip's first row can
  // start a running sum.
  const int widest = *std::max_element(half_size.begin(), half_size.end());
  halo = 2 * ((2 << levels) - 1) + widest + 3 * ((1 << levels) - 1) + 16;

  const auto gains = band_noise_gains(levels + 1);
  reciprocal_unit.resize(levels + 1);
  for (int level = 0; level <= levels; ++level)
    for (int b = 0; b < orientations; ++b)
      reciprocal_unit[level][b] = 1.0 / (table_step * sigma * std::sqrt(gains[level][b]));
  for (int i = 0; i < rows; ++i) source_row.push_back(mirror_index_anywhere(i - before, M));
  for (int level = 0; level < levels; ++level) {
    const int h = half_size[level];
    std::vector<double> inverse(rows);
    for (int i = 0; i < rows; ++i)
      inverse[i] = 1.0 / (std::min(rows - 1, i + h) - std::max(0, i - h) + 1);
    inverse_window_rows.push_back(std::move(inverse));
  }
  // About 20000 sampled positions: the unmasked class's energies only feed
  // a histogram of 200 bins.
  const double pixels = static_cast<double>(rows) * cols;
  sample_step = std::max(static_cast<int>(std::floor(std::sqrt(pixels / 20000.0))), 1);
  mask_bound = std::ceil(s.threshold / table_step);
}

// The rings of one level's rebuild.
struct strip::rebuild_rings {
  column_ring* highpass_h = nullptr;  // the synthesis highpass down the shrunk horizontal band
  column_ring* a = nullptr;           // that plus the synthesis lowpass down the lowpass
  column_ring* b = nullptr;           // the same of the shrunk vertical and diagonal bands
};

struct strip::rings {
  column_ring* padded = nullptr;
  std::vector<column_ring*> lowpass;                          // levels 0 .. J-1
  std::vector<std::array<column_ring*, orientations>> bands;  // levels 0 .. J
};

// What the strip computes a column in.
struct strip::scratch {
  padded_column first, second, third;  // columns filtered along the rows, or shrunk
  // The sums of the squares across each window's columns, row by row, by
  // level and orientation: running sums, carried from one column to the
  // next.  Each has `margin` zeros before and after, which clip the windows
  // down the column; only the middle is ever written.
  int margin;
  std::vector<std::array<std::vector<double>, orientations>> across;
  std::vector<double> sums;                     // the whole windows' sums of a column
  std::vector<double> column;                   // the rebuilt column at level 0
  std::vector<double> probability, best;        // of an orientation, and the largest of the three
  std::vector<std::int32_t> magnitude, energy;  // table indices, or rows
  std::vector<unsigned char> flagged;           // the mask of a column
  std::vector<const double*> window;            // columns under a window

  scratch(int rows, int levels, int widest_window)
      : first(rows, 2 << levels),  // the widest reach down a column: the forward's 2t at level J
        second(rows, 2 << levels),
        third(rows, 2 << levels),
        margin(widest_window + 1),
        across(levels),
        sums(rows),
        column(rows),
        probability(rows),
        best(rows),
        magnitude(rows + 3),
        energy(rows + 3),
        flagged(rows) {
    for (auto& level : across)
      for (auto& a : level) a.assign(static_cast<std::size_t>(rows) + 2 * margin, 0.0);
  }
  double* across_sums(int level, int b) { return across[level][b].data() + margin; }
};

strip::strip(const image_plan& plan, int own_top, int own_bottom, std::vector<double>& ring_memory,
             std::function<void()> between_columns)
    : p_(plan),
      top_(std::max(0, own_top - plan.halo) / 16 * 16),
      bottom_(std::min(plan.rows, own_bottom + plan.halo)),
      own_top_(own_top),
      own_bottom_(own_bottom),
      n_(bottom_ - top_),
      ring_memory_(ring_memory),
      between_(std::move(between_columns)),
      work_(std::make_unique<scratch>(
          n_, plan.levels, *std::max_element(plan.half_size.begin(), plan.half_size.end()))) {}

strip::~strip() = default;

strip_statistics strip::gather() {
  strip_statistics stats;
  stats.first_chunk = own_top_ / chunk_rows;
  const int chunks = (own_bottom_ - 1) / chunk_rows - stats.first_chunk + 1;
  stats.bands.resize(p_.levels);
  for (auto& level : stats.bands)
    for (auto& band : level) {
      band.sum_squares.assign(chunks, 0.0);
      band.sum_fourth.assign(chunks, 0.0);
    }
  stream st(n_, p_.cols);
  const rings r = forward_stages(st);
  for (int level = 0; level < p_.levels; ++level)
    st.add(window_reads(r, level), {},
           [this, &r, &stats, level](int j) { gather_column(r, level, j, stats); });
  st.plan(1, ring_memory_);
  st.run(between_);
  return stats;
}

void strip::shrink(const std::vector<std::array<band_tables, orientations>>& tables, double* out,
                   double* probability) {
  stream st(n_, p_.cols);
  const rings r = forward_stages(st);
  // The rebuild of level s is, filters along rows and columns commuting,
  //   lowpass across the rows of   a = lowpass down L + highpass down H
  //   + highpass across the rows of b = lowpass down V + highpass down D:
  // the filters down each column go first, column by column, so that the
  // filters across the rows read two rings, not four.  b and the highpass
  // down H come with the shrinkage; a once the coarser level has rebuilt L.
  std::vector<rebuild_rings> rebuild(p_.levels);
  for (int level = 0; level < p_.levels; ++level) {
    rebuild_rings& rr = rebuild[level];
    rr.highpass_h = st.ring();
    rr.b = st.ring();
    st.add(window_reads(r, level), {rr.highpass_h, rr.b}, [=, &r, &rebuild, &tables](int j) {
      shrink_column(r, rebuild[level], tables[level], level, j, level == 0 ? probability : nullptr);
    });
  }
  // From the coarsest level down.
  const column_ring* lowpass = r.lowpass[p_.levels - 1];
  for (int level = p_.levels - 1; level >= 0; --level) {
    const int t = 1 << level;
    rebuild_rings& rr = rebuild[level];
    rr.a = st.ring();
    st.add({{lowpass, 0, 0, edge::clipped}, {rr.highpass_h, 0, 0, edge::clipped}}, {rr.a},
           [=, &rebuild](int j) { a_column(*lowpass, rebuild[level], level, j); });
    column_ring* rebuilt = level > 0 ? st.ring() : nullptr;
    std::vector<column_ring*> writes;
    if (rebuilt) writes.push_back(rebuilt);
    st.add({{rr.a, -2 * t, t, edge::mirrored}, {rr.b, -3 * t, 2 * t, edge::mirrored}}, writes,
           [=, &rebuild](int j) { rebuild_column(rebuild[level], rebuilt, level, j, out); });
    lowpass = rebuilt;
  }
  st.plan(1, ring_memory_);
  st.run(between_);
}

// The padded image and its decomposition (levels 0 .. J, the last one only
// for the coarser neighbours of level J-1).
strip::rings strip::forward_stages(stream& st) {
  rings r;
  r.padded = st.ring();
  st.add({}, {r.padded}, [this, &r](int j) { pad_column(*r.padded, j); });
  const column_ring* source = r.padded;
  r.bands.resize(p_.levels + 1);
  for (int level = 0; level <= p_.levels; ++level) {
    const int t = 1 << level;
    column_ring* low = level < p_.levels ? st.ring() : nullptr;
    if (low) r.lowpass.push_back(low);
    std::vector<column_ring*> writes;
    if (low) writes.push_back(low);
    for (auto& band : r.bands[level]) writes.push_back(band = st.ring());
    st.add({{source, -t, 2 * t, edge::mirrored}}, writes,
           [=, &r](int j) { forward_column(*source, low, r.bands[level], level, j); });
    source = low;
  }
  return r;
}

// What a window stage reads at `level`: the band from one column behind
// the window (which the running sums drop) to the window's last, and the
// coarser neighbour at the column itself.
std::vector<ring_read> strip::window_reads(const rings& r, int level) const {
  const int h = p_.half_size[level];
  std::vector<ring_read> reads;
  for (int b = 0; b < orientations; ++b) {
    reads.push_back({r.bands[level][b], -h - 1, h, edge::clipped});
    reads.push_back({r.bands[level + 1][b], 0, 0, edge::clipped});
  }
  return reads;
}

void strip::pad_column(column_ring& ring, int j) {
  double* z = ring.claim(j);
  const double* source =
      p_.image + static_cast<std::size_t>(p_.M) *
                     static_cast<std::size_t>(mirror_index_anywhere(j - p_.before, p_.N));
  // The image's own rows in one copy, the mirrored ones above and below
  // through the table of source rows.
  const int first = std::max(top_, p_.before), last = std::min(top_ + n_, p_.before + p_.M);
  const int* rows = p_.source_row.data() + top_;
  int i = 0;
  for (; i < std::min(n_, first - top_); ++i) z[i] = source[rows[i]];
  if (last > first) {
    std::copy(source + (first - p_.before), source + (last - p_.before), z + i);
    i += last - first;
  }
  for (; i < n_; ++i) z[i] = source[rows[i]];
}

// One column of the four bands at `level` (without the lowpass when `low`
// is null): the rows filtered across the source's columns, then each
// result down its column.
void strip::forward_column(const column_ring& source, column_ring* low,
                           const std::array<column_ring*, orientations>& bands, int level, int j) {
  const int t = 1 << level;
  padded_column& rows_low = work_->first;
  padded_column& rows_high = work_->second;
  const double* at[4];
  for (int k = 0; k < 4; ++k)
    at[k] = source.column(mirror_index_anywhere(static_cast<long long>(j) + (k - 1) * t, p_.cols));
  kernels::analysis_across(rows_low.data(), rows_high.data(), at, n_);
  rows_low.mirror_pads();
  rows_high.mirror_pads();
  kernels::analysis_down(low ? low->claim(j) : nullptr, bands[0]->claim(j), rows_low.data(), t, n_);
  kernels::analysis_down(bands[1]->claim(j), bands[2]->claim(j), rows_high.data(), t, n_);
}

// The sums of the squares (in table units) of orientation b at `level`
// across the window's columns at column j, row by row, clipped at the
// image's edges, in the scratch's across_sums: carried from column j - 1
// (one column added, one dropped) except every running_group columns,
// where they start afresh.
void strip::sums_across(const column_ring& band, int level, int b, int j) {
  const int h = p_.half_size[level];
  const double u = p_.reciprocal_unit[level][b];
  double* across = work_->across_sums(level, b);
  if (j % running_group == 0) {
    const int first = std::max(0, j - h), last = std::min(p_.cols - 1, j + h);
    work_->window.clear();
    for (int c = first; c <= last; ++c) work_->window.push_back(band.column(c));
    kernels::add_squares(across, work_->window.data(), static_cast<int>(work_->window.size()), u,
                         n_);
  } else {
    kernels::slide_squares(across, j + h < p_.cols ? band.column(j + h) : nullptr,
                           j - h - 1 >= 0 ? band.column(j - h - 1) : nullptr, u, n_);
  }
}

// The sums of the squares and fourth powers, in table units, of column j
// of orientation b at `level` over each owned chunk.
void strip::add_moments(const double* d, int level, int b, strip_statistics& stats) {
  strip_statistics::band& band = stats.bands[level][b];
  for (std::size_t c = 0; c < band.sum_squares.size(); ++c) {
    const int chunk = stats.first_chunk + static_cast<int>(c);
    const int from = std::max(own_top_, chunk * chunk_rows);
    const int to = std::min(own_bottom_, (chunk + 1) * chunk_rows);
    double sums[2];
    kernels::moments_in_units(sums, d + (from - top_), p_.reciprocal_unit[level][b], to - from);
    band.sum_squares[c] += sums[0];
    band.sum_fourth[c] += sums[1];
  }
}

// First sweep, column j of the three bands at `level`: the energies of the
// masked interior positions and of the sampled unmasked ones, in the owned
// rows.  Inside the image the clipped window is the whole window.
void strip::gather_column(const rings& r, int level, int j, strip_statistics& stats) {
  const int h = p_.half_size[level];
  const bool interior_column = j >= h && j < p_.cols - h;
  const bool sampled_column = j % p_.sample_step == 0;
  // Interior owned rows, in the strip's own numbering.
  const int first = std::max(own_top_, h) - top_;
  const int last = std::min(own_bottom_, p_.rows - h) - top_;
  const double inverse_area = 1.0 / (static_cast<double>(2 * h + 1) * (2 * h + 1));
  for (int b = 0; b < orientations; ++b) {
    const double* d = r.bands[level][b]->column(j);
    add_moments(d, level, b, stats);
    sums_across(*r.bands[level][b], level, b, j);
    if (!interior_column || first >= last) continue;
    const double* c = r.bands[level + 1][b]->column(j);
    const double u = p_.reciprocal_unit[level][b];
    const double uc = p_.reciprocal_unit[level + 1][b];
    const double* across = work_->across_sums(level, b);
    std::int32_t* rows = work_->magnitude.data();
    std::int32_t* bins = work_->energy.data();
    unsigned char* flagged = work_->flagged.data();
    kernels::mask_flags(flagged + first, d + first, u, p_.mask_bound, last - first);
    int masked = 0;
    for (int i = first; i < last; ++i) masked += flagged[i];
    strip_statistics::band& band = stats.bands[level][b];
    if (4 * masked > last - first) {
      // Most rows masked: every row's energy at once, vectorised (the same
      // sums in the same order as one by one).
      double* sums = work_->sums.data();
      kernels::window_sums_down(sums + first, across + first, last - first, h);
      kernels::table_indices(rows, bins, d + first, c + first, sums + first,
                             p_.inverse_window_rows[level].data() + top_ + first, 1.0 / (2 * h + 1),
                             u, uc, table_length - 1, last - first);
      for (int i = first; i < last; ++i) band.masked[bins[i - first]] += flagged[i];
    } else {
      kernels::flagged_rows(rows, flagged, first, last);
      kernels::energies_at(bins, rows, masked, d, c, across, h, inverse_area, u, uc,
                           table_length - 1);
      for (int k = 0; k < masked; ++k) ++band.masked[bins[k]];
    }
    if (!sampled_column) continue;
    // The sampled rows (every sample_step-th row of the padded image) that
    // the mask leaves out, listed where the masked bins were.
    int sampled = 0;
    const int step = p_.sample_step;
    for (int i = (top_ + first + step - 1) / step * step - top_; i < last; i += step)
      if (!flagged[i]) bins[sampled++] = i;
    kernels::energies_at(bins, bins, sampled, d, c, across, h, inverse_area, u, uc,
                         table_length - 1);
    for (int k = 0; k < sampled; ++k) ++band.unmasked[bins[k]];
  }
}

// Second sweep, column j of the three bands at `level`: each coefficient
// times its probability.
void strip::shrink_column(const rings& r, const rebuild_rings& rebuild,
                          const std::array<band_tables, orientations>& tables, int level, int j,
                          double* probability) {
  const int h = p_.half_size[level];
  const int t = 1 << level;
  const double inverse_width = 1.0 / (std::min(p_.cols - 1, j + h) - std::max(0, j - h) + 1);
  const double* inverse_heights = p_.inverse_window_rows[level].data() + top_;
  const bool inner = probability && j >= p_.before && j < p_.before + p_.N;
  scratch& w = *work_;
  // The shrunk bands, horizontal, vertical and diagonal, each in a padded
  // column for the filters down it.
  padded_column* shrunk[orientations] = {&w.third, &w.first, &w.second};
  for (int b = 0; b < orientations; ++b) {
    const double* d = r.bands[level][b]->column(j);
    sums_across(*r.bands[level][b], level, b, j);
    kernels::window_sums_down(w.sums.data(), w.across_sums(level, b), n_, h);
    kernels::table_indices(w.magnitude.data(), w.energy.data(), d, r.bands[level + 1][b]->column(j),
                           w.sums.data(), inverse_heights, inverse_width,
                           p_.reciprocal_unit[level][b], p_.reciprocal_unit[level + 1][b],
                           table_length - 1, n_);
    kernels::shrink(shrunk[b]->data(), w.probability.data(), d, w.magnitude.data(), w.energy.data(),
                    tables[b].likelihood.data(), tables[b].prior.data(), tables[b].prior_factor,
                    n_);
    shrunk[b]->mirror_pads();
    if (inner)
      for (int i = 0; i < n_; ++i)
        w.best[i] = b == 0 ? w.probability[i] : std::max(w.best[i], w.probability[i]);
  }
  kernels::synthesis_highpass_down(rebuild.highpass_h->claim(j), w.third.data(), t, n_);
  kernels::synthesis_down(rebuild.b->claim(j), w.first.data(), w.second.data(), t, n_);
  if (inner) {
    // The owned rows of the image's own.
    const int from = std::max(own_top_, p_.before), to = std::min(own_bottom_, p_.before + p_.M);
    double* target = probability + static_cast<std::size_t>(p_.M) * (j - p_.before);
    for (int i = from; i < to; ++i) target[i - p_.before] = w.best[i - top_];
  }
}

// Column j of the image rebuilt from `level`: into `rebuilt`, or at level
// 0 the owned rows of the image's own columns into `out`.
// Column j of a at `level`: the lowpass down the rebuilt lowpass column
// plus the highpass down the shrunk horizontal band.
void strip::a_column(const column_ring& lowpass, const rebuild_rings& rebuild, int level, int j) {
  padded_column& l = work_->first;
  const double* source = lowpass.column(j);
  std::copy(source, source + n_, l.data());
  l.mirror_pads();
  kernels::synthesis_lowpass_down_plus(rebuild.a->claim(j), l.data(), rebuild.highpass_h->column(j),
                                       1 << level, n_);
}

// Column j of the image rebuilt from `level`: the filters across the rows
// of a and b, into `rebuilt`, or at level 0 the owned rows of the image's
// own columns into `out`.
void strip::rebuild_column(const rebuild_rings& rebuild, column_ring* rebuilt, int level, int j,
                           double* out) {
  if (!rebuilt && (j < p_.before || j >= p_.before + p_.N)) return;
  const int t = 1 << level;
  const double *low_at[4], *high_at[6];
  for (int k = 0; k < 4; ++k)
    low_at[k] =
        rebuild.a->column(mirror_index_anywhere(static_cast<long long>(j) + (1 - k) * t, p_.cols));
  for (int k = 0; k < 6; ++k)
    high_at[k] =
        rebuild.b->column(mirror_index_anywhere(static_cast<long long>(j) + (2 - k) * t, p_.cols));
  double* target = rebuilt ? rebuilt->claim(j) : work_->column.data();
  kernels::synthesis_across(target, low_at, high_at, n_);
  if (!rebuilt) {
    const int from = std::max(own_top_, p_.before), to = std::min(own_bottom_, p_.before + p_.M);
    double* column = out + static_cast<std::size_t>(p_.M) * (j - p_.before);
    for (int i = from; i < to; ++i) column[i - p_.before] = target[i - top_];
  }
}

}  // namespace waveprob::engine
