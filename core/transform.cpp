#include "core/transform.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "core/dimensions.h"
#include "core/filters.h"
#include "core/mirror.h"
#include "core/tap_sums.h"

namespace waveprob {
namespace {

std::size_t at(int i, int j, int M) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(M) * j;
}

long long min_size(int level, int factor) {
  if (level < 0) return 1;
  if (level >= 31) return -1;
  const long long size = static_cast<long long>(factor) << level;
  return size > 2147483647LL ? -1 : size;
}

// The working form of an image: M rows of N doubles, each row contiguous.
class row_matrix {
 public:
  row_matrix(int rows, int cols)
      : rows_(rows), cols_(cols), values_(static_cast<std::size_t>(rows) * cols) {}
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  double* row(int i) { return values_.data() + static_cast<std::size_t>(i) * cols_; }
  const double* row(int i) const { return values_.data() + static_cast<std::size_t>(i) * cols_; }

 private:
  int rows_;
  int cols_;
  std::vector<double> values_;
};

// Copies a column-major M x N image into a row_matrix.
row_matrix row_matrix_load(const double* image, int M, int N) {
  row_matrix m(M, N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) m.row(i)[j] = image[at(i, j, M)];
  return m;
}

void check_size(int M, int N, long long minimum) {
  if (checked_element_count("transform", M, N) == 0) return;
  if (minimum < 0 || M < minimum || N < minimum)
    throw std::invalid_argument("transform: image too small for the level");
}

// Filters column j of a column-major band in place, through `scratch`.
void filter_column(double* band, int j, int M, const filter_table& table, int level,
                   double* scratch) {
  double* column = band + at(0, j, M);
  atrous_filter(scratch, column, M, table.taps, table.length, level);
  for (int i = 0; i < M; ++i) column[i] = scratch[i];
}

}  // namespace

long long forward_min_size(int level) { return min_size(level, forward_size_factor); }
long long inverse_min_size(int level) { return min_size(level, inverse_size_factor); }

namespace {

// The two-pass design, row pass into the outputs, then every column in
// place: exact for any input, the fall-back of the fast paths.
void forward_general(const double* image, double* lowpass, double* hor_detail, double* ver_detail,
                     double* diag_detail, int level, int M, int N, const interrupt_poll& poll) {
  const row_matrix rows = row_matrix_load(image, M, N);
  std::vector<double> row_out(N);
  for (int i = 0; i < M; ++i) {
    if (i % 64 == 0) stop_if_requested(poll);
    atrous_filter(row_out.data(), rows.row(i), N, analysis_highpass.taps, 5, level);
    for (int j = 0; j < N; ++j) ver_detail[at(i, j, M)] = diag_detail[at(i, j, M)] = row_out[j];
    atrous_filter(row_out.data(), rows.row(i), N, analysis_lowpass.taps, 5, level);
    for (int j = 0; j < N; ++j) lowpass[at(i, j, M)] = hor_detail[at(i, j, M)] = row_out[j];
  }
  std::vector<double> column_out(M);
  for (int j = 0; j < N; ++j) {
    if (j % 64 == 0) stop_if_requested(poll);
    filter_column(lowpass, j, M, analysis_lowpass, level, column_out.data());
    filter_column(hor_detail, j, M, analysis_highpass, level, column_out.data());
    filter_column(ver_detail, j, M, analysis_lowpass, level, column_out.data());
    filter_column(diag_detail, j, M, analysis_highpass, level, column_out.data());
  }
}

void inverse_general(double* out, const double* lowpass, const double* hor_detail,
                     const double* ver_detail, const double* diag_detail, int level, int M, int N,
                     const interrupt_poll& poll) {
  struct band {
    const double* values;
    const filter_table& along_rows;
    const filter_table& along_columns;
  };
  const band bands[4] = {{lowpass, synthesis_lowpass, synthesis_lowpass},
                         {hor_detail, synthesis_lowpass, synthesis_highpass},
                         {ver_detail, synthesis_highpass, synthesis_lowpass},
                         {diag_detail, synthesis_highpass, synthesis_highpass}};
  // One band at a time: filter its rows into `filtered`, then each column,
  // and add it to the output in band order.
  std::vector<double> filtered(static_cast<std::size_t>(M) * N);
  std::vector<double> row_in(N), row_out(N), column_out(M);
  for (int b = 0; b < 4; ++b) {
    const band& band = bands[b];
    for (int i = 0; i < M; ++i) {
      if (i % 64 == 0) stop_if_requested(poll);
      for (int j = 0; j < N; ++j) row_in[j] = band.values[at(i, j, M)];
      atrous_filter(row_out.data(), row_in.data(), N, band.along_rows.taps, 7, level);
      for (int j = 0; j < N; ++j) filtered[at(i, j, M)] = row_out[j];
    }
    for (int j = 0; j < N; ++j) {
      if (j % 64 == 0) stop_if_requested(poll);
      atrous_filter(column_out.data(), filtered.data() + at(0, j, M), M, band.along_columns.taps, 7,
                    level);
      double* target = out + at(0, j, M);
      if (b == 0) {
        for (int i = 0; i < M; ++i) target[i] = column_out[i];
      } else {
        for (int i = 0; i < M; ++i) target[i] = target[i] + column_out[i];
      }
    }
  }
}

// The non-zero taps of one of the four tables: at most tap_sums::max_taps.
tap_list table_taps(const filter_table& table, int step) {
  const tap_list list = nonzero_taps(table.taps, table.length, step);
  if (list.count > tap_sums::max_taps) throw std::logic_error("filter table with too many taps");
  return list;
}

// Weighted sum of whole columns of a column-major image: the rows of the
// image filtered at column j, every row at once.
tap_sums::weighted_sources along_rows(const double* image, const tap_list& list, int j, int M,
                                      int N) {
  tap_sums::weighted_sources t;
  t.count = list.count;
  for (int k = 0; k < list.count; ++k) {
    t.source[k] = image + at(0, static_cast<int>(mirror_index(j + list.offset[k], N)), M);
    t.weight[k] = list.weight[k];
  }
  return t;
}

// The same filter along one padded column.
tap_sums::weighted_sources along_column(const double* column, const tap_list& list) {
  tap_sums::weighted_sources t;
  t.count = list.count;
  for (int k = 0; k < list.count; ++k) {
    t.source[k] = column + list.offset[k];
    t.weight[k] = list.weight[k];
  }
  return t;
}

// Outputs of at least this many values each are written with streaming
// stores (four of them are then far more than a core's caches hold); smaller
// ones stay in the cache for the caller, who reads them next.
constexpr std::size_t streamed_output_values = std::size_t{1} << 21;

// How filter_into writes: plain stores, added to what is there, or
// streaming stores.
enum class write_mode { store, add, stream };

// The list of taps t, moved `first` elements down its sources.
tap_sums::weighted_sources starting_at(const tap_sums::weighted_sources& t, std::size_t first) {
  tap_sums::weighted_sources moved = t;
  for (int k = 0; k < t.count; ++k) moved.source[k] += first;
  return moved;
}

// Writes out[0 .. n-1] a few hundred values at a time: fill(dst, first,
// count) computes elements first .. first + count - 1 into dst and returns
// whether they are finite.  Streamed, dst is a buffer in the cache whose
// values then go to out with streaming stores; otherwise dst is out + first.
// Returns whether every value is finite.
template <class Fill>
bool fill_in_chunks(double* out, std::size_t n, bool streamed, Fill fill) {
  constexpr std::size_t chunk = 512;
  alignas(64) double staged[chunk];
  bool finite = true;
  for (std::size_t first = 0; first < n; first += chunk) {
    const std::size_t count = std::min(chunk, n - first);
    double* dst = streamed ? staged : out + first;
    finite = fill(dst, first, count) && finite;
    if (streamed) tap_sums::stream_copy(out + first, staged, count);
  }
  return finite;
}

// Filters a padded column into `out`.  A column holding a NaN or an
// infinity (`finite` false) goes through atrous_filter, which sums every
// position of the dilated filter as the exact result needs.
void filter_into(padded_column& column, bool finite, int M, const tap_list& list,
                 const filter_table& table, int level, write_mode mode, double* out,
                 std::vector<double>& spare) {
  double* x = column.data();
  if (finite) {
    column.mirror_pads();
    const tap_sums::weighted_sources t = along_column(x, list);
    switch (mode) {
      case write_mode::store:
        tap_sums::weighted_sum(out, t, M);
        break;
      case write_mode::add:
        tap_sums::add_weighted_sum(out, t, M);
        break;
      case write_mode::stream:
        fill_in_chunks(out, M, true, [&](double* dst, std::size_t first, std::size_t count) {
          tap_sums::weighted_sum(dst, starting_at(t, first), count);
          return true;
        });
        break;
    }
    return;
  }
  atrous_filter(spare.data(), x, M, table.taps, table.length, level);
  if (mode == write_mode::add) {
    for (int i = 0; i < M; ++i) out[i] = out[i] + spare[i];
  } else if (mode == write_mode::stream) {
    tap_sums::stream_copy(out, spare.data(), M);
  } else {
    std::copy(spare.begin(), spare.end(), out);
  }
}

// Filters the rows of a column-major image at column j into `rows`
// (tap_sums::weighted_sum of along_rows).  Returns whether image column j is
// finite; `rows_finite` tells whether the result is.
bool filter_rows(padded_column& rows, const double* image, const tap_list& list, int j, int M,
                 int N, bool& rows_finite) {
  const double* column = image + at(0, j, M);
  if (tap_sums::checked_weighted_sum(rows.data(), along_rows(image, list, j, M, N), column, M)) {
    rows_finite = true;
    return true;
  }
  // Rare: either the image column or the sums (an overflow) are not finite.
  rows_finite = tap_sums::all_finite(rows.data(), M);
  return tap_sums::all_finite(column, M);
}

// The columns a row filter reads for one output column: from its first
// tap's to its last's.
std::size_t columns_under(const tap_list& list) {
  const int* first = list.offset;
  const int* last = list.offset + list.count;
  const long long reach = static_cast<long long>(*std::max_element(first, last)) -
                          static_cast<long long>(*std::min_element(first, last));
  return static_cast<std::size_t>(reach) + 1;
}

// About what a core's nearer caches keep of the source columns a transform
// reads again and again.
constexpr std::size_t cached_window_bytes = std::size_t{3} << 19;

// Whether a tap list weighs the sample at its own position: then a NaN or
// an infinity there, or in a sum fed to it, shows in the filtered value.
bool weighs_centre(const tap_list& list) {
  return std::find(list.offset, list.offset + list.count, 0) != list.offset + list.count;
}

// Whether a tap list's taps lie a step apart, from the one furthest ahead
// back: offset[k] = offset[0] - k * step.
bool evenly_spaced(const tap_list& list, int step) {
  for (int k = 0; k < list.count; ++k)
    if (list.offset[k] != list.offset[0] - static_cast<long long>(k) * step) return false;
  return true;
}

// Whether the fast paths may rely on their outputs checking themselves and
// on grouped row filters: both of a transform's tap lists weigh their centre
// and lie a step apart.
bool groups_check_themselves(const tap_list& low, const tap_list& high, int step) {
  return weighs_centre(low) && weighs_centre(high) && evenly_spaced(low, step) &&
         evenly_spaced(high, step);
}

// Output columns taken together by the transforms: this many a step apart
// share most of the source columns of their row filters.
constexpr int group_size = 4;

// The group size for an image of N columns whose groups keep `per_column`
// row-filtered columns each: no more of them than the image has columns,
// so that narrow images need no more working memory than themselves.
int group_for(int N, int per_column) { return std::max(1, std::min(group_size, N / per_column)); }

// Visits every column once, in groups of up to `group` (<= group_size)
// columns a step apart: visit(j, count) for the columns j, j + step, ...
// (count of them).
// Phase order: the groups of phase 0 (columns 0, step, 2 step, ...), then of
// phase 1, ...: the next group of a phase reads most of its source columns
// again while they are still cached, however wide the filter.  Block order:
// the groups of columns [B, B + group * step) for B = 0, 1, ..., which
// reads the sources front to back, as the memory system streams best, for
// images whose columns under the filters stay cached anyway.  Every column
// is computed on its own, so the order changes no result.  Stops as soon as
// `visit` returns false, and returns whether every column was visited.
template <class Visit>
bool each_group(int N, int step, int group, bool phase_order, Visit visit) {
  // 64 bits: a column past the last plus a step may pass INT_MAX.
  const long long span = static_cast<long long>(step) * group;
  const auto visit_from = [&](long long j) {
    const long long left = (N - 1 - j) / step + 1;
    return visit(static_cast<int>(j), static_cast<int>(std::min<long long>(group, left)));
  };
  if (phase_order) {
    for (int phase = 0; phase < std::min(step, N); ++phase)
      for (long long j = phase; j < N; j += span)
        if (!visit_from(j)) return false;
  } else {
    for (long long block = 0; block < N; block += span)
      for (long long j = block; j < std::min<long long>(block + step, N); ++j)
        if (!visit_from(j)) return false;
  }
  return true;
}

// The driver of both fast paths, over every column in groups as
// each_group visits them: quick_group(j0, count, finite) computes the
// group's columns j0, j0 + step, ... (count of them) with the grouped row
// filters, where they check themselves, and sets finite[g] for each column
// whose checks passed; checked_column(j) computes column j with the exact
// sums and every check, and returns false for a non-finite band, which
// stops the fast path.  Polls between groups.
template <class QuickGroup, class CheckedColumn>
bool each_column_fast(int N, int step, int group, bool self_checking, std::size_t window,
                      const interrupt_poll& poll, QuickGroup quick_group,
                      CheckedColumn checked_column) {
  const auto one_group = [&](int j0, int count) {
    stop_if_requested(poll);
    bool finite[group_size] = {};
    if (self_checking) quick_group(j0, count, finite);
    for (int g = 0; g < count; ++g)
      if (!finite[g] && !checked_column(j0 + g * step)) return false;
    return true;
  };
  // Block order while the columns under the row filters stay cached (short
  // columns, low levels); phase order beyond that.
  return each_group(N, step, group, window > cached_window_bytes, one_group);
}

// The rows of a column-major image filtered at columns j0, j0 + step, ...
// (count of them, at most group_size) into sums[0 .. count-1], in one pass
// over the source columns they share; the sums start without +0.0.  The
// list's taps must lie a step apart (evenly_spaced).
void filter_rows_of_group_into(double* const* sums, const double* image, const tap_list& list,
                               int j0, int count, int step, int M, int N) {
  const double* sources[group_size + tap_sums::max_taps - 1];
  for (int t = 0; t < count + list.count - 1; ++t) {
    const long long p = j0 + static_cast<long long>(list.offset[0]) +
                        static_cast<long long>(t - (list.count - 1)) * step;
    sources[t] = image + static_cast<std::size_t>(mirror_index(p, N)) * M;
  }
  tap_sums::shared_weighted_sums(sums, count, sources, list.weight, list.count, M);
}

// Column by column: the two row-filtered columns that column j needs are
// made from whole image columns, then filtered down into the four outputs.
// Only a finite image takes this path (a NaN or an infinity under a zero
// position of the dilated filter changes the result); it returns false as
// soon as it meets a non-finite column, and the caller starts over.
//
// The row sums start without +0.0 (see tap_sums::pair_sum): the column
// filters, whose sums do start from +0.0, give the exact results all the
// same, as a zero of either sign added to +0.0 gives +0.0.  The outputs
// check themselves as the inverse's do: LOWPASS weighs each image column
// and its lowpass row sums, VER_DETAIL its highpass row sums, at their own
// position.
bool forward_fast(const double* image, double* lowpass, double* hor_detail, double* ver_detail,
                  double* diag_detail, int level, int M, int N, const interrupt_poll& poll) {
  const int step = atrous_step(level);
  const tap_list low = table_taps(analysis_lowpass, step);
  const tap_list high = table_taps(analysis_highpass, step);
  const bool self_checking = groups_check_themselves(low, high, step);
  const int group = group_for(N, 2);
  std::vector<padded_column> rows_low(group, padded_column(M, 2 * step));
  std::vector<padded_column> rows_high(group, padded_column(M, 2 * step));
  std::vector<double> spare(M);
  const bool streamed = static_cast<std::size_t>(M) * N >= streamed_output_values;
  const write_mode mode = streamed ? write_mode::stream : write_mode::store;

  // One output column from a padded row-filtered column; with `check`,
  // returns whether it is finite.
  const auto filter_down = [&](padded_column& rows, const tap_list& list, bool check,
                               double* target) {
    const tap_sums::weighted_sources t = along_column(rows.data(), list);
    return fill_in_chunks(
        target, M, streamed, [&](double* dst, std::size_t first, std::size_t count) {
          if (check) return tap_sums::finite_weighted_sum(dst, starting_at(t, first), count);
          tap_sums::weighted_sum(dst, starting_at(t, first), count);
          return true;
        });
  };
  // Both row filters at columns j0, j0 + step, ... (count of them).
  const auto filter_rows_of_group = [&](int j0, int count) {
    double* sums_low[group_size];
    double* sums_high[group_size];
    for (int g = 0; g < count; ++g) {
      sums_low[g] = rows_low[g].data();
      sums_high[g] = rows_high[g].data();
    }
    filter_rows_of_group_into(sums_low, image, low, j0, count, step, M, N);
    filter_rows_of_group_into(sums_high, image, high, j0, count, step, M, N);
  };
  // Output column j from the row sums of slot g; returns whether the checks
  // passed.
  const auto quick_column = [&](int j, int g) {
    const std::size_t c = at(0, j, M);
    rows_low[g].mirror_pads();
    rows_high[g].mirror_pads();
    const bool low_finite = filter_down(rows_low[g], low, true, lowpass + c);
    filter_down(rows_low[g], high, false, hor_detail + c);
    const bool high_finite = filter_down(rows_high[g], low, true, ver_detail + c);
    filter_down(rows_high[g], high, false, diag_detail + c);
    return low_finite && high_finite;
  };
  // The exact sums with every check.
  const auto checked_column = [&](int j) {
    bool low_finite = false, high_finite = false;
    if (!filter_rows(rows_low[0], image, low, j, M, N, low_finite) ||
        !filter_rows(rows_high[0], image, high, j, M, N, high_finite))
      return false;
    const std::size_t c = at(0, j, M);
    filter_into(rows_low[0], low_finite, M, low, analysis_lowpass, level, mode, lowpass + c, spare);
    filter_into(rows_low[0], low_finite, M, high, analysis_highpass, level, mode, hor_detail + c,
                spare);
    filter_into(rows_high[0], high_finite, M, low, analysis_lowpass, level, mode, ver_detail + c,
                spare);
    filter_into(rows_high[0], high_finite, M, high, analysis_highpass, level, mode, diag_detail + c,
                spare);
    return true;
  };
  const auto quick_group = [&](int j0, int count, bool* finite) {
    filter_rows_of_group(j0, count);
    for (int g = 0; g < count; ++g) finite[g] = quick_column(j0 + g * step, g);
  };
  const std::size_t window = (columns_under(low) + columns_under(high)) * M * sizeof(double);
  return each_column_fast(N, step, group, self_checking, window, poll, quick_group, checked_column);
}

// Column by column, finite bands only, as above.
//
// An output column checks itself: every band's column j and every row sum
// at column j enter output column j with a non-zero weight (both synthesis
// filters weigh their centre), so all of them are finite where the output
// column is.  A column that is not goes through the checked path; there a
// band column holding a NaN or an infinity, which also changes its
// neighbours through the zero positions of the dilated filters, stops the
// fast path.
bool inverse_fast(double* out, const double* lowpass, const double* hor_detail,
                  const double* ver_detail, const double* diag_detail, int level, int M, int N,
                  const interrupt_poll& poll) {
  const int step = atrous_step(level);
  const tap_list low = table_taps(synthesis_lowpass, step);
  const tap_list high = table_taps(synthesis_highpass, step);
  struct band {
    const double* values;
    const tap_list& along_rows;
    const tap_list& along_columns;
    const filter_table& column_table;
  };
  const band bands[4] = {{lowpass, low, low, synthesis_lowpass},
                         {hor_detail, low, high, synthesis_highpass},
                         {ver_detail, high, low, synthesis_lowpass},
                         {diag_detail, high, high, synthesis_highpass}};
  const bool self_checking = groups_check_themselves(low, high, step);
  // The row-filtered columns of band b for the g-th column of a group.
  const int group = group_for(N, 4);
  std::vector<padded_column> rows(4 * group, padded_column(M, 3 * step));
  const auto rows_of = [&](int g, int b) -> padded_column& { return rows[4 * g + b]; };
  std::vector<double> spare(M);
  const bool streamed = static_cast<std::size_t>(M) * N >= streamed_output_values;

  // Output column j from the four bands' row-filtered columns: each filtered
  // down and added in band order, a chunk at a time.  The sums start without
  // +0.0, which the last addition settles.  Returns whether it is finite.
  const auto sum_down = [&](int j, int g) {
    tap_sums::weighted_sources down[4];
    for (int b = 0; b < 4; ++b) {
      rows_of(g, b).mirror_pads();
      down[b] = along_column(rows_of(g, b).data(), bands[b].along_columns);
    }
    return fill_in_chunks(
        out + at(0, j, M), M, streamed, [&](double* sum, std::size_t first, std::size_t count) {
          tap_sums::pair_sum(sum, starting_at(down[0], first), starting_at(down[1], first), count);
          return tap_sums::finish_pair_sum(sum, starting_at(down[2], first),
                                           starting_at(down[3], first), count);
        });
  };
  // Columns j0, j0 + step, ... (count of them): each band's rows filtered at
  // all of them in one pass over their source columns, then summed down.
  const auto quick_group = [&](int j0, int count, bool* finite) {
    for (int b = 0; b < 4; ++b) {
      double* sums[group_size];
      for (int g = 0; g < count; ++g) sums[g] = rows_of(g, b).data();
      filter_rows_of_group_into(sums, bands[b].values, bands[b].along_rows, j0, count, step, M, N);
    }
    for (int g = 0; g < count; ++g) finite[g] = sum_down(j0 + g * step, g);
  };
  // The exact sums with every check, band by band into the output.
  const auto checked_column = [&](int j) {
    double* target = out + at(0, j, M);
    for (int b = 0; b < 4; ++b) {
      bool rows_finite = false;
      padded_column& filtered = rows_of(0, b);
      if (!filter_rows(filtered, bands[b].values, bands[b].along_rows, j, M, N, rows_finite))
        return false;
      filter_into(filtered, rows_finite, M, bands[b].along_columns, bands[b].column_table, level,
                  b > 0 ? write_mode::add : write_mode::store, target, spare);
    }
    return true;
  };
  // The four bands' columns under the row filters.
  const std::size_t window =
      (2 * columns_under(low) + 2 * columns_under(high)) * M * sizeof(double);
  return each_column_fast(N, step, group, self_checking, window, poll, quick_group, checked_column);
}

// The fast path where the level allows it, the general one where it does
// not or where the fast one stops; the streamed stores of either are
// complete before the call returns or throws.
template <class Fast, class General>
void fast_else_general(bool try_fast, Fast fast, General general) {
  bool done = false;
  try {
    done = try_fast && fast();
  } catch (...) {
    tap_sums::stream_fence();
    throw;
  }
  tap_sums::stream_fence();
  if (!done) general();
}

}  // namespace

void forward_transform(double* lowpass, double* hor_detail, double* ver_detail, double* diag_detail,
                       const double* image, int M, int N, int level, const interrupt_poll& poll) {
  check_size(M, N, forward_min_size(level));
  if (M == 0 || N == 0) return;
  fast_else_general(
      level >= 0,
      [&] {
        return forward_fast(image, lowpass, hor_detail, ver_detail, diag_detail, level, M, N, poll);
      },
      [&] {
        forward_general(image, lowpass, hor_detail, ver_detail, diag_detail, level, M, N, poll);
      });
}

void inverse_transform(double* out, const double* lowpass, const double* hor_detail,
                       const double* ver_detail, const double* diag_detail, int M, int N, int level,
                       const interrupt_poll& poll) {
  check_size(M, N, inverse_min_size(level));
  if (M == 0 || N == 0) return;
  fast_else_general(
      level >= 0,
      [&] {
        return inverse_fast(out, lowpass, hor_detail, ver_detail, diag_detail, level, M, N, poll);
      },
      [&] {
        inverse_general(out, lowpass, hor_detail, ver_detail, diag_detail, level, M, N, poll);
      });
}

}  // namespace waveprob
