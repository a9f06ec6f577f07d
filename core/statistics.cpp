#include "core/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/compiler.h"
#include "core/dimensions.h"
#include "core/window_statistics.h"

namespace waveprob {
namespace {

using index_t = std::int64_t;

std::size_t at(index_t i, index_t j, index_t M) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(M) * static_cast<std::size_t>(j);
}

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Table index of |trunc(x)| for a non-NaN x: the integer part of |x|,
// clamped at the top to the last of `length` entries.  Compares as doubles,
// so values beyond any integer type (infinities included) are never
// converted; below `length` the cast truncates.
std::size_t magnitude_index(double x, std::size_t length) {
  const double a = std::fabs(x);
  if (a >= static_cast<double>(length)) return length - 1;
  return static_cast<std::size_t>(a);
}

// trunc(pow(E, 0.5)) clamped to `last`, given E >= 0 or NaN and its
// correctly rounded square root s (NaN returns false).  The power function
// is within one unit in the last place of s (and equal to it where s is
// exact), so every candidate lies in [s - 2 ulp, s + 2 ulp]; unless an
// integer lies that close, all candidates truncate alike and s gives the
// index.  Near an integer the power function itself decides.
bool energy_index(double E, double s, std::size_t last, std::size_t* index) {
  if (!(s >= 0.0)) return false;
  const double top = static_cast<double>(last);
  double whole = s >= 4503599627370496.0 ? s : static_cast<double>(static_cast<std::int64_t>(s));
  const double margin = s * 0x1p-49;  // four to eight units in the last place of s
  if (s - whole <= margin || whole + 1.0 - s <= margin) {
    const double e = std::pow(E, 0.5);
    if (!(e >= 0.0)) return false;
    whole = e >= top ? top : std::trunc(e);
  }
  *index = whole >= top ? last : static_cast<std::size_t>(whole);
  return true;
}

// Lists in row-by-row order from column-major images, a strip of rows at a
// time.  Each column's part of the strip is read in stored order and its
// values go to the staging row of their image row; once the strip is done,
// its staging rows are appended to the list in order.  Reads and writes then
// stay within a strip's few rows instead of scattering over the whole list.
constexpr index_t strip_rows = 512;
// The magnitude lists do little work per value: half as many rows keep
// their staging rows in a nearer cache.
constexpr index_t magnitude_strip_rows = 256;
// Knowing where each row starts in the list (from the count that sized
// it), they also go a block of columns at a time, each block's staging rows
// copied to their places before the next: the staging then stays in the
// second-level cache, where a whole strip's was sent further out and read
// back, which took about as long as reading the images.
constexpr index_t magnitude_block_columns = 128;

// Rows of `length` values laid out a whole number of cache lines plus one
// apart, so that rows read or written side by side fall into different
// cache sets.
std::size_t padded_stride(index_t length) {
  return (static_cast<std::size_t>(length) + 7) / 8 * 8 + 8;
}

class row_stager {
 public:
  // Room for `rows` image rows of up to `width` values each.
  row_stager(index_t rows, index_t width)
      : width_(padded_stride(width)),
        values_(new double[static_cast<std::size_t>(rows) * width_]),
        filled_(static_cast<std::size_t>(rows), 0) {}
  double* row(index_t r) { return values_.get() + static_cast<std::size_t>(r) * width_; }
  std::size_t& filled(index_t r) { return filled_[static_cast<std::size_t>(r)]; }
  // Distance between staging rows, and the counts of all rows.
  std::size_t stride() const { return width_; }
  std::size_t* counts() { return filled_.data(); }
  // Copies each of the first `rows` staging rows to its place in the list,
  // at[r], advances at[r] past it, and empties it.
  void flush_to(double* out, std::size_t* at, index_t rows) {
    for (index_t r = 0; r < rows; ++r) at[r] += empty_row_into(r, out + at[r]);
  }
  // Appends the first `rows` staging rows to out and empties them; returns
  // how many values were written.
  std::size_t flush(double* out, index_t rows) {
    std::size_t written = 0;
    for (index_t r = 0; r < rows; ++r) written += empty_row_into(r, out + written);
    return written;
  }

 private:
  // Copies staging row r to dst and empties it; returns how many values.
  std::size_t empty_row_into(index_t r, double* dst) {
    const std::size_t n = filled(r);
    std::copy(row(r), row(r) + n, dst);
    filled(r) = 0;
    return n;
  }

  std::size_t width_;
  std::unique_ptr<double[]> values_;  // not zeroed: only filled entries are read
  std::vector<std::size_t> filled_;
};

// pow(E, 0.5) for E >= 0 is the square root of E, rounded by the maths
// library's power function.  The correctly rounded square root s differs
// from it only when the power function's error reaches past the midpoint
// between s and a neighbour: never when the exact root lies within 7/16 of
// a unit in the last place of s and the power function errs by less than
// 9/16 of a unit.  glibc states 0.54 units for its power function at
// worst, a bound that shrinks with |y log x|, which an exponent of 0.5 keeps
// below 333 on the energies marked.  window_statistics::settled_square_roots marks
// such roots; then s is the power function's result and the call is saved.
// This is checked once per process on roots close to that limit, and the
// power function is used throughout if one of them disagrees.
bool power_agrees_with_settled_roots() {
  static const bool agrees = [] {
    constexpr std::size_t n = 8192;
    std::vector<double> E(n), roots(n);
    std::vector<std::uint8_t> settled(n);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (std::size_t k = 0; k < n; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // A root with random digits and binade, pushed 0.40 to 0.437 units
      // up or down: near the limit of what counts as settled, where a
      // power function erring by 9/16 of a unit or more would disagree.
      const double mantissa = 1.0 + static_cast<double>(state >> 12) * 0x1p-52;
      const double s = std::ldexp(mantissa, static_cast<int>(state % 200) - 100);
      const double unit = std::ldexp(1.0, std::ilogb(s) - 52);
      const double push = 0.80 + 0.074 * static_cast<double>(state >> 40) * 0x1p-24;
      E[k] = s * (s + (k % 2 ? push : -push) * unit);
    }
    window_statistics::settled_square_roots(roots.data(), settled.data(), E.data(), n);
    const volatile double half = 0.5;
    for (std::size_t k = 0; k < n; ++k)
      if (settled[k] && std::pow(E[k], half) != roots[k]) return false;
    return true;
  }();
  return agrees;
}

// Asks for the cache lines of a few ranges of values, a line or two at a
// time: spread through the work on one column, the requests for the next
// stay within the few misses the processor keeps in flight, where a burst
// of them would stall it until most had arrived.
class trickle_prefetch {
 public:
  void clear() { ranges_ = next_range_ = 0, next_line_ = 0; }
  void add(const double* first, index_t values) {
    first_[ranges_] = first;
    lines_[ranges_++] = (values + 7) / 8;
  }
  // Asks for the next line.
  void step() {
    if (next_range_ == ranges_) return;
    prefetch(first_[next_range_] + 8 * next_line_);
    if (++next_line_ == lines_[next_range_]) ++next_range_, next_line_ = 0;
  }
  // Asks for the next n lines.
  void step(index_t n) {
    for (; n > 0 && next_range_ < ranges_; --n) step();
  }
  // Asks for every line not asked for yet.
  void finish() { step(std::numeric_limits<index_t>::max()); }

 private:
  static constexpr int max_ranges = 3;
  const double* first_[max_ranges] = {};
  index_t lines_[max_ranges] = {};
  int ranges_ = 0, next_range_ = 0;
  index_t next_line_ = 0;
};

// The squares of the 2h+1 columns under a window, each over `length` rows,
// kept in a ring as the window moves right: image column c lives in slot
// (c + 2h+1) mod (2h+1), for c >= -h.  Slots start as zeros.
class square_ring {
 public:
  square_ring(int h, index_t length)
      : h_(h),
        span_(2 * index_t{h} + 1),
        stride_(padded_stride(length)),
        values_(static_cast<std::size_t>(span_) * stride_, 0.0),
        window_(static_cast<std::size_t>(span_)) {}
  double* slot(index_t c) {
    return values_.data() + static_cast<std::size_t>((c + span_) % span_) * stride_;
  }
  // Fills the slot of column c, from `offset` on, with the squares of x[0 .. n-1].
  void load(index_t c, index_t offset, const double* x, index_t n) {
    window_statistics::squares(slot(c) + offset, x, n);
  }
  // The columns j-h .. j+h, each from `offset` into its slot.
  const double* const* window(index_t j, index_t offset) {
    for (index_t dm = 0; dm < span_; ++dm) window_[dm] = slot(j - h_ + dm) + offset;
    return window_.data();
  }

 private:
  index_t h_;
  index_t span_;
  std::size_t stride_;
  std::vector<double> values_;
  std::vector<const double*> window_;
};

// Energies of the selected interior positions, row by row from out[0];
// returns how many were written.  Unless the selection is sparse, the
// squares under the window come from a ring of squared columns.  Where a
// column's part of a strip has many selected positions, the window sums of
// the whole part are formed together (vectorised); where it has few, those
// of the selected positions alone.  Either way every sum runs in the
// row-by-row window order.
std::size_t selected_interior_energies(double* out, const double* class_map, const double* detail,
                                       const double* coarser, int h, int M, int N, bool sparse,
                                       const interrupt_poll& poll) {
  const index_t first = h, last = M - h;  // interior rows
  const index_t height = std::min<index_t>(strip_rows, last - first);
  row_stager stage(height, N - 2 * index_t{h});
  // At most 2h+1 <= N columns of at most M rows (a strip and its margins):
  // no more than about the image.
  square_ring ring(h, sparse ? 0 : height + 2 * index_t{h});
  std::vector<double> sums(height);
  std::vector<const double*> band_columns(sparse ? 2 * static_cast<std::size_t>(h) + 1 : 0);
  std::vector<std::uint32_t> selected(height);
  std::vector<double> energies(height), roots(height), centres(height), coarse(height);
  std::vector<std::uint8_t> settled(height);
  struct pending_root {
    double* slot;
    double energy;
  };
  std::vector<pending_root> pending(height);
  const bool shortcut = power_agrees_with_settled_roots();
  const bool far = static_cast<double>(M) * N > 1 << 20;
  const index_t span = 2 * static_cast<index_t>(h) + 1;
  // span <= INT_MAX here, so span * span - 1 fits in 64 bits.
  const double area = static_cast<double>(span * span - 1) + 1.0;
  trickle_prefetch ahead;
  std::size_t written = 0;
  for (index_t top = first; top < last; top += height) {
    const index_t rows = std::min<index_t>(height, last - top);
    // The ring holds rows top-h .. top+rows+h-1 of the window's columns.
    for (index_t c = 0; c < 2 * h && !sparse; ++c)
      ring.load(c, 0, detail + at(top - h, c, M), rows + 2 * h);
    for (index_t j = h; j < N - h; ++j) {
      stop_if_requested(poll);
      if (!sparse) ring.load(j + h, 0, detail + at(top - h, j + h, M), rows + 2 * h);
      // The next column's parts of the strip: their addresses are far
      // apart, beyond what the hardware prefetchers follow.  Images that
      // fit the caches do better without.
      ahead.clear();
      if (far && j + 1 < N - h) {
        ahead.add(class_map + at(top, j + 1, M), rows);
        ahead.add(coarser + at(top, j + 1, M), rows);
        ahead.add(detail + at(top - h, j + 1 + h, M), rows + 2 * h);
      }
      ahead.step(8);
      const std::size_t found =
          window_statistics::selected_positions(class_map + at(top, j, M), rows, selected.data());
      ahead.step(8);
      if (found == 0) {
        ahead.finish();
        continue;
      }
      const double* centre = detail + at(top, j, M);
      const double* centre_coarser = coarser + at(top, j, M);
      const bool together = !sparse && 4 * static_cast<index_t>(found) >= rows;
      if (together) {
        window_statistics::window_sums(sums.data(), ring.window(j, h), h, rows);
        for (std::size_t k = 0; k < found; ++k) sums[k] = sums[selected[k]];  // k <= selected[k]
      } else if (sparse) {
        // The band's own columns j-h .. j+h, at the strip's first row.
        for (index_t m = 0; m < span; ++m) band_columns[m] = detail + at(top, j - h + m, M);
        window_statistics::window_square_sums_at(sums.data(), band_columns.data(), h,
                                                 selected.data(), found);
      } else {
        window_statistics::window_sums_at(sums.data(), ring.window(j, h), h, selected.data(),
                                          found);
      }
      // The selected rows' values side by side, for one vectorised pass.
      for (std::size_t k = 0; k < found; ++k) {
        const index_t r = selected[k];
        centres[k] = centre[r];
        coarse[k] = centre_coarser[r];
        if (k % 2 == 0) ahead.step();
      }
      window_statistics::energies_and_roots(energies.data(), roots.data(), settled.data(),
                                            sums.data(), centres.data(), coarse.data(), area,
                                            found);
      // The roots go in place, and the places of the unsettled ones are
      // listed, without a branch: an eighth of them, in no pattern a branch
      // predictor could follow.  The power function then fills those in.
      std::size_t unsettled = 0;
      for (std::size_t k = 0; k < found; ++k) {
        const index_t r = selected[k];
        double* slot = stage.row(r) + stage.filled(r)++;
        *slot = roots[k];
        pending[unsettled] = {slot, energies[k]};
        unsettled += settled[k] && shortcut ? 0 : 1;
        if (k % 2 == 0) ahead.step();
      }
      for (std::size_t p = 0; p < unsettled; ++p) {
        *pending[p].slot = std::pow(pending[p].energy, 0.5);
        ahead.step(2);
      }
      ahead.finish();
    }
    written += stage.flush(out + written, rows);
  }
  return written;
}

// Whether a ring of 2h+1 squared columns of M + 2h rows stays within about
// twice the size of the image.  The 65536 values (512 KiB) more let a small
// image take the ring whatever its window: that much memory costs nothing,
// while the direct sums, which the ring saves, grow with the window's area.
bool ring_fits(int M, int N, int h) {
  const double ring = (2.0 * h + 1.0) * (static_cast<double>(M) + 2.0 * h);
  return ring <= 2.0 * M * N + 65536.0;
}

// Probability of one coefficient d from its local energy E and sqrt(E).
double probability(double d, double E, double root, const double* likelihood, const double* prior,
                   std::size_t likelihood_length, std::size_t prior_length, double prior_factor) {
  if (std::isnan(d)) return not_a_number;
  const double lambda = likelihood[magnitude_index(d, likelihood_length)];
  std::size_t b;
  if (!energy_index(E, root, prior_length - 1, &b)) return not_a_number;
  const double q = prior_factor * prior[b];
  const double r = lambda * q;
  return r / (r + 1.0);
}

// Consecutive positions along one dimension of n whose windows of half size
// h, clipped at the ends, cover the same range: positions first .. last
// share the range lo .. hi.
struct clipped_range {
  index_t lo, hi, first, last;
};

std::vector<clipped_range> distinct_ranges(index_t n, index_t h) {
  std::vector<clipped_range> ranges;
  for (index_t p = 0; p < n; ++p) {
    const index_t lo = std::max<index_t>(0, p - h), hi = std::min<index_t>(n - 1, p + h);
    if (!ranges.empty() && ranges.back().lo == lo && ranges.back().hi == hi)
      ranges.back().last = p;
    else
      ranges.push_back({lo, hi, p, p});
  }
  return ranges;
}

// The clipped window sums formed directly, for half sizes whose ring of
// squared columns would be much larger than the image: large windows on
// small images.  Positions whose clipped windows cover the same columns
// and start at the same row run through the same sum in the same order
// (row by row, each row left to right), and a window ending further down
// only carries it on: each such sum is formed once, up to the last row any
// of them needs, and read off at each one's last row.
void probabilities_direct(const double* detail, const double* coarser, double* out, int M, int N,
                          const double* likelihood, const double* prior,
                          std::size_t likelihood_length, std::size_t prior_length,
                          double prior_factor, int h, const interrupt_poll& poll) {
  const std::vector<clipped_range> column_ranges = distinct_ranges(N, h);
  const std::vector<clipped_range> row_ranges = distinct_ranges(M, h);
  for (const clipped_range& cols : column_ranges) {
    const index_t width = cols.hi - cols.lo + 1;
    // Row ranges that start at the same row are neighbours in the list.
    for (std::size_t first = 0; first < row_ranges.size();) {
      stop_if_requested(poll);
      std::size_t last = first;
      while (last + 1 < row_ranges.size() && row_ranges[last + 1].lo == row_ranges[first].lo)
        ++last;
      double sum = 0.0;
      index_t next_row = row_ranges[first].lo;
      for (std::size_t r = first; r <= last; ++r) {
        const clipped_range& rows = row_ranges[r];
        for (; next_row <= rows.hi; ++next_row) {
          for (index_t l = cols.lo; l <= cols.hi; ++l) {
            const double v = detail[at(next_row, l, M)];
            sum = sum + v * v;
          }
        }
        const double window = static_cast<double>((rows.hi - rows.lo + 1) * width);
        for (index_t j = cols.first; j <= cols.last; ++j) {
          for (index_t i = rows.first; i <= rows.last; ++i) {
            const double d = detail[at(i, j, M)], c = coarser[at(i, j, M)];
            const double E = window_statistics::local_energy(sum, d, c, window);
            out[at(i, j, M)] = probability(d, E, std::sqrt(E), likelihood, prior, likelihood_length,
                                           prior_length, prior_factor);
          }
        }
      }
      first = last + 1;
    }
  }
}

}  // namespace

std::size_t count_selected(const double* class_map, std::size_t count) {
  return window_statistics::count_selected_values(class_map, count);
}

std::size_t count_selected_by_row(std::size_t* row_counts, const double* class_map, int M, int N) {
  checked_element_count("count_selected_by_row", M, N);
  if (M == 0) return 0;
  std::fill(row_counts, row_counts + M, 0);
  if (N == 0) return 0;
  window_statistics::add_selected_counts_by_row(row_counts, class_map, M,
                                                static_cast<std::size_t>(M), N);
  std::size_t total = 0;
  for (index_t i = 0; i < M; ++i) total += row_counts[i];
  return total;
}

void threshold_mask(double* output, const double* input, int M, int N, double threshold) {
  const std::size_t count = checked_element_count("threshold_mask", M, N);
  if (std::isnan(threshold)) {
    // Greater than no magnitude: every coefficient but a NaN is marked.
    for (std::size_t k = 0; k < count; ++k) output[k] = std::isnan(input[k]) ? 0.0 : 1.0;
    return;
  }
  // The magnitude m = trunc(|x|) is a whole number, so "threshold > m" fails
  // exactly when m >= ceil(threshold), that is when |x| >= ceil(threshold).
  window_statistics::mask_magnitudes_at_least(output, input, std::ceil(threshold), count);
}

void selected_magnitudes(double* out, const double* class_map, const double* detail, int M, int N,
                         const std::size_t* row_counts) {
  if (checked_element_count("selected_magnitudes", M, N) == 0) return;
  const index_t height = std::min<index_t>(magnitude_strip_rows, M);
  const index_t width = std::min<index_t>(magnitude_block_columns, N);
  row_stager stage(height, width);
  std::vector<std::size_t> place(static_cast<std::size_t>(height));
  std::size_t written = 0;
  for (index_t top = 0; top < M; top += height) {
    const index_t rows = std::min<index_t>(height, M - top);
    // Where each row of the strip starts in the list.
    for (index_t r = 0; r < rows; ++r) {
      place[r] = written;
      written += row_counts[top + r];
    }
    for (index_t first = 0; first < N; first += width) {
      // Room for four values past each row's last: the staging rows are wider
      // than the values they can hold.
      window_statistics::append_selected_magnitudes(
          stage.row(0), stage.stride(), stage.counts(), class_map + at(top, first, M),
          detail + at(top, first, M), M, static_cast<std::size_t>(rows),
          std::min<index_t>(width, N - first));
      stage.flush_to(out, place.data(), rows);
    }
  }
}

void selected_neighbourhood_energy(double* out, std::size_t count, const double* class_map,
                                   const double* detail, const double* coarser, int M, int N, int h,
                                   const interrupt_poll& poll) {
  checked_element_count("selected_neighbourhood_energy", M, N);
  if (h < 0) throw std::invalid_argument("selected_neighbourhood_energy: negative half size");
  std::size_t k = 0;
  const index_t span = 2 * static_cast<index_t>(h) + 1;
  // Few selected positions overall: their windows are summed straight from
  // the band, without squaring every column into the ring.
  const bool sparse = static_cast<double>(count) * 8.0 < static_cast<double>(M) * N;
  if (span <= M && span <= N)
    k = selected_interior_energies(out, class_map, detail, coarser, h, M, N, sparse, poll);
  for (; k < count; ++k) out[k] = 0.0;  // one zero per selected border position
}

void significance_probability(double* out, const double* detail, const double* coarser, int M,
                              int N, const double* likelihood, std::size_t likelihood_length,
                              const double* prior, std::size_t prior_length, double prior_factor,
                              int h, const interrupt_poll& poll) {
  const std::size_t count = checked_element_count("significance_probability", M, N);
  if (h < 0) throw std::invalid_argument("significance_probability: negative half size");
  if (count == 0) return;
  if (likelihood_length == 0 || prior_length == 0)
    throw std::invalid_argument("significance_probability: empty table");
  if (!ring_fits(M, N, h)) {
    probabilities_direct(detail, coarser, out, M, N, likelihood, prior, likelihood_length,
                         prior_length, prior_factor, h, poll);
    return;
  }
  // Clipped windows from a ring of squared columns with h rows of zeros
  // above and below, and zero columns beyond the left and right borders:
  // adding +0.0 to these sums, which are never -0.0, changes nothing, so
  // every position takes the full window.
  square_ring ring(h, M + 2 * index_t{h});
  for (index_t c = 0; c < std::min<index_t>(h, N); ++c) ring.load(c, h, detail + at(0, c, M), M);
  // Window heights by row, clipped at the borders.
  std::vector<double> heights(M);
  for (index_t i = 0; i < M; ++i)
    heights[i] =
        static_cast<double>(std::min<index_t>(M - 1, i + h) - std::max<index_t>(0, i - h) + 1);
  // Each column is worked through in blocks of rows small enough that the
  // block's intermediate values stay in the first-level cache.
  constexpr index_t block = 256;
  const index_t length = std::min<index_t>(block, M);
  std::vector<double> sums(length), energies(length), roots(length);
  std::vector<std::uint8_t> check(length);
  const bool small_tables =
      likelihood_length <= (std::size_t{1} << 30) && prior_length <= (std::size_t{1} << 30);
  for (index_t j = 0; j < N; ++j) {
    stop_if_requested(poll);
    const double width =
        static_cast<double>(std::min<index_t>(N - 1, j + h) - std::max<index_t>(0, j - h) + 1);
    if (j + h < N)
      ring.load(j + h, h, detail + at(0, j + h, M), M);
    else
      std::fill(ring.slot(j + h) + h, ring.slot(j + h) + h + M, 0.0);
    for (index_t first = 0; first < M; first += length) {
      const index_t n = std::min<index_t>(length, M - first);
      const double* d = detail + at(first, j, M);
      double* column = out + at(first, j, M);
      window_statistics::window_sums(sums.data(), ring.window(j, h + first), h, n);
      const double* c = coarser + at(first, j, M);
      if (!small_tables) {
        window_statistics::local_energies(energies.data(), roots.data(), sums.data(), d, c,
                                          heights.data() + first, width, n);
        for (index_t i = 0; i < n; ++i)
          column[i] = probability(d[i], energies[i], roots[i], likelihood, prior, likelihood_length,
                                  prior_length, prior_factor);
        continue;
      }
      // The whole block at once, then the few coefficients whose prior
      // index needs the power function (or that are NaN) one by one.
      const std::size_t flagged = window_statistics::probabilities(
          column, energies.data(), check.data(), sums.data(), d, c, heights.data() + first, width,
          likelihood, prior, static_cast<double>(likelihood_length - 1),
          static_cast<double>(prior_length - 1), prior_factor, n);
      for (index_t i = 0; flagged > 0 && i < n; ++i)
        if (check[i])
          column[i] = probability(d[i], energies[i], std::sqrt(energies[i]), likelihood, prior,
                                  likelihood_length, prior_length, prior_factor);
    }
  }
}

}  // namespace waveprob
