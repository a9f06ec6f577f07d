#include "engine/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/compiler.h"

namespace waveprob::engine::kernels {
namespace {

// Written as the processor's max and min compare (x > b ? x : b), so that
// they vectorise to one instruction each.
inline double at_least(double x, double bound) { return x > bound ? x : bound; }
inline double at_most(double x, double bound) { return x < bound ? x : bound; }

inline double in_units(double d, double unit) {
  return at_most(at_least(d * unit, -table_bound), table_bound);
}

constexpr int running_group = 16;

}  // namespace

WAVEPROB_CLONES void analysis_across(double* __restrict low, double* __restrict high,
                                     const double* const at[4], int n) {
  const double* __restrict behind = at[0];
  const double* __restrict here = at[1];
  const double* __restrict ahead = at[2];
  const double* __restrict ahead2 = at[3];
  for (int i = 0; i < n; ++i) {
    low[i] = 0.125 * (ahead2[i] + behind[i]) + 0.375 * (ahead[i] + here[i]);
    high[i] = 0.5 * (ahead[i] - here[i]);
  }
}

WAVEPROB_CLONES void analysis_down(double* __restrict low, double* __restrict high,
                                   const double* __restrict x, int t, int n) {
  if (low)
    for (int i = 0; i < n; ++i)
      low[i] = 0.125 * (x[i + 2 * t] + x[i - t]) + 0.375 * (x[i + t] + x[i]);
  for (int i = 0; i < n; ++i) high[i] = 0.5 * (x[i + t] - x[i]);
}

WAVEPROB_CLONES void synthesis_across(double* __restrict out, const double* const low_at[4],
                                      const double* const high_at[6], int n) {
  const double* __restrict l0 = low_at[0];
  const double* __restrict l1 = low_at[1];
  const double* __restrict l2 = low_at[2];
  const double* __restrict l3 = low_at[3];
  const double* __restrict h0 = high_at[0];
  const double* __restrict h1 = high_at[1];
  const double* __restrict h2 = high_at[2];
  const double* __restrict h3 = high_at[3];
  const double* __restrict h4 = high_at[4];
  const double* __restrict h5 = high_at[5];
  for (int i = 0; i < n; ++i) {
    const double low = 0.125 * (l0[i] + l3[i]) + 0.375 * (l1[i] + l2[i]);
    const double high =
        (0.03125 * (h5[i] - h0[i]) + 0.21875 * (h4[i] - h1[i])) + 0.6875 * (h3[i] - h2[i]);
    out[i] = low + high;
  }
}

WAVEPROB_CLONES void synthesis_down(double* __restrict out, const double* __restrict u,
                                    const double* __restrict w, int t, int n) {
  for (int i = 0; i < n; ++i) {
    const double low = 0.125 * (u[i + t] + u[i - 2 * t]) + 0.375 * (u[i] + u[i - t]);
    const double high =
        (0.03125 * (w[i - 3 * t] - w[i + 2 * t]) + 0.21875 * (w[i - 2 * t] - w[i + t])) +
        0.6875 * (w[i - t] - w[i]);
    out[i] = low + high;
  }
}

WAVEPROB_CLONES void synthesis_highpass_down(double* __restrict out, const double* __restrict x,
                                             int t, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = (0.03125 * (x[i - 3 * t] - x[i + 2 * t]) + 0.21875 * (x[i - 2 * t] - x[i + t])) +
             0.6875 * (x[i - t] - x[i]);
}

WAVEPROB_CLONES void synthesis_lowpass_down_plus(double* __restrict out, const double* __restrict x,
                                                 const double* __restrict add, int t, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = (0.125 * (x[i + t] + x[i - 2 * t]) + 0.375 * (x[i] + x[i - t])) + add[i];
}

WAVEPROB_CLONES void moments_in_units(double* sums, const double* __restrict d, double unit,
                                      int n) {
  // Four partial sums of each, lane k over the values with i mod 4 = k,
  // added pairwise at the end; the clamp as in_units, lane by lane.
  const four_doubles scale = {unit, unit, unit, unit};
  const four_doubles top = {table_bound, table_bound, table_bound, table_bound};
  four_doubles s2 = {0.0, 0.0, 0.0, 0.0}, s4 = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    four_doubles x;
    load_four(x, d + i);
    x = x * scale;
    x = x > -top ? x : -top;
    x = x < top ? x : top;
    const four_doubles q = x * x;
    s2 = s2 + q;
    s4 = s4 + q * q;
  }
  for (int k = 0; i < n; ++i, ++k) {
    const double x = in_units(d[i], unit);
    const double q = x * x;
    s2[k] = s2[k] + q;
    s4[k] = s4[k] + q * q;
  }
  sums[0] = (s2[0] + s2[1]) + (s2[2] + s2[3]);
  sums[1] = (s4[0] + s4[1]) + (s4[2] + s4[3]);
}

WAVEPROB_CLONES void mask_flags(unsigned char* __restrict flagged, const double* __restrict d,
                                double unit, double bound, int n) {
  for (int i = 0; i < n; ++i) flagged[i] = std::fabs(in_units(d[i], unit)) >= bound;
}

int flagged_rows(std::int32_t* rows, const unsigned char* flagged, int first, int last) {
  // Four flags at a time, without a branch: their pattern picks, from a
  // table, the offsets of the flagged ones; all four slots are written, the
  // count advances by the flagged ones only.
  static const std::int8_t offsets[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
  static const std::int8_t counts[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int count = 0, i = first;
  for (; i + 8 <= last; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, flagged + i, sizeof eight);
    if (eight == 0) continue;  // the common case: a mask is sparse
    for (int half = 0; half < 8; half += 4) {
      const int at = i + half;
      const int pattern =
          flagged[at] | flagged[at + 1] << 1 | flagged[at + 2] << 2 | flagged[at + 3] << 3;
      for (int k = 0; k < 4; ++k) rows[count + k] = at + offsets[pattern][k];
      count += counts[pattern];
    }
  }
  for (; i + 4 <= last; i += 4) {
    const int pattern =
        flagged[i] | flagged[i + 1] << 1 | flagged[i + 2] << 2 | flagged[i + 3] << 3;
    for (int k = 0; k < 4; ++k) rows[count + k] = i + offsets[pattern][k];
    count += counts[pattern];
  }
  for (; i < last; ++i) {
    rows[count] = i;
    count += flagged[i];
  }
  return count;
}

namespace {

// sums[i] = columns[0][i] + ... + columns[Count - 1][i], each sum in
// registers (the count known at compile time unrolls the inner loop).
template <int Count>
__attribute__((always_inline)) inline void add_fixed(double* __restrict sums,
                                                     const double* const* columns, int n) {
  const double* c[Count];
  for (int k = 0; k < Count; ++k) c[k] = columns[k];
  for (int i = 0; i < n; ++i) {
    double s = c[0][i];
    for (int k = 1; k < Count; ++k) s = s + c[k][i];
    sums[i] = s;
  }
}

// Up to 17 columns (a window of half size 8) unrolled; more one by one.
__attribute__((always_inline)) inline void add_any(double* __restrict sums,
                                                   const double* const* columns, int count, int n) {
  switch (count) {
#define WAVEPROB_ADD_CASE(k) \
  case k:                    \
    return add_fixed<k>(sums, columns, n);
    WAVEPROB_ADD_CASE(1)
    WAVEPROB_ADD_CASE(2)
    WAVEPROB_ADD_CASE(3)
    WAVEPROB_ADD_CASE(4)
    WAVEPROB_ADD_CASE(5)
    WAVEPROB_ADD_CASE(6)
    WAVEPROB_ADD_CASE(7)
    WAVEPROB_ADD_CASE(8)
    WAVEPROB_ADD_CASE(9)
    WAVEPROB_ADD_CASE(10) WAVEPROB_ADD_CASE(11) WAVEPROB_ADD_CASE(12) WAVEPROB_ADD_CASE(13)
        WAVEPROB_ADD_CASE(14) WAVEPROB_ADD_CASE(15) WAVEPROB_ADD_CASE(16) WAVEPROB_ADD_CASE(17)
#undef WAVEPROB_ADD_CASE
            default : break;
  }
  add_fixed<1>(sums, columns, n);
  for (int k = 1; k < count; ++k) {
    const double* __restrict v = columns[k];
    for (int i = 0; i < n; ++i) sums[i] = sums[i] + v[i];
  }
}

}  // namespace

WAVEPROB_CLONES void window_sums_down(double* __restrict out, const double* __restrict v, int n,
                                      int h) {
  if (h <= 8) {
    // The window's rows as shifted columns.
    const double* rows[17] = {};
    for (int k = 0; k <= 2 * h; ++k) rows[k] = v + k - h;
    add_any(out, rows, 2 * h + 1, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (i % running_group == 0) {
      double s = 0.0;
      for (int k = -h; k <= h; ++k) s = s + v[i + k];
      out[i] = s;
    } else {
      out[i] = (out[i - 1] + v[i + h]) - v[i - h - 1];
    }
  }
}

WAVEPROB_CLONES void add_squares(double* __restrict sums, const double* const* columns, int count,
                                 double unit, int n) {
  for (int i = 0; i < n; ++i) sums[i] = 0.0;
  for (int c = 0; c < count; ++c) {
    const double* __restrict v = columns[c];
    for (int i = 0; i < n; ++i) {
      const double x = in_units(v[i], unit);
      sums[i] = sums[i] + x * x;
    }
  }
}

WAVEPROB_CLONES void slide_squares(double* __restrict sums, const double* __restrict add,
                                   const double* __restrict sub, double unit, int n) {
  if (add && sub) {
    for (int i = 0; i < n; ++i) {
      const double a = in_units(add[i], unit), b = in_units(sub[i], unit);
      sums[i] = (sums[i] + a * a) - b * b;
    }
  } else if (add) {
    for (int i = 0; i < n; ++i) {
      const double a = in_units(add[i], unit);
      sums[i] = sums[i] + a * a;
    }
  } else if (sub) {
    for (int i = 0; i < n; ++i) {
      const double b = in_units(sub[i], unit);
      sums[i] = sums[i] - b * b;
    }
  }
}

namespace {

// The integer part of sqrt(E) for E >= 0 (or NaN), at most `top`.
inline std::int32_t energy_index(double E, float top) {
  const float root = std::sqrt(static_cast<float>(at_least(E, 0.0)));
  // Below 2^31 after the clamp to `top`: the conversion is defined.
  return static_cast<std::int32_t>(root < top ? root : top);
}

}  // namespace

WAVEPROB_CLONES void table_indices(std::int32_t* __restrict magnitude,
                                   std::int32_t* __restrict energy, const double* __restrict d,
                                   const double* __restrict c, const double* __restrict S,
                                   const double* __restrict inverse_heights, double inverse_width,
                                   double unit, double coarser_unit, int last, int n) {
  const double top = last;
  for (int i = 0; i < n; ++i) {
    const double x = in_units(d[i], unit);
    const double y = in_units(c[i], coarser_unit);
    const double E = ((S[i] - x * x) + y * y) * (inverse_heights[i] * inverse_width);
    // Below 2^31 after the clamp to `top`: the conversion is defined.
    magnitude[i] = static_cast<std::int32_t>(at_most(std::fabs(x), top));
    energy[i] = energy_index(E, static_cast<float>(last));
  }
}

void energies_at(std::int32_t* energy, const std::int32_t* rows, int count, const double* d,
                 const double* c, const double* across, int h, double inverse_area, double unit,
                 double coarser_unit, int last) {
  for (int k = 0; k < count; ++k) {
    const int i = rows[k];
    // In the order window_sums_down adds them.
    double S = across[i - h];
    for (int r = i - h + 1; r <= i + h; ++r) S = S + across[r];
    const double x = in_units(d[i], unit);
    const double y = in_units(c[i], coarser_unit);
    energy[k] = energy_index(((S - x * x) + y * y) * inverse_area, static_cast<float>(last));
  }
}

WAVEPROB_CLONES void shrink(double* __restrict out, double* __restrict p,
                            const double* __restrict d, const std::int32_t* __restrict magnitude,
                            const std::int32_t* __restrict energy,
                            const double* __restrict likelihood, const double* __restrict prior,
                            double factor, int n) {
  for (int i = 0; i < n; ++i) {
    const double ratio = likelihood[magnitude[i]] * (factor * prior[energy[i]]);
    const double q = ratio / (ratio + 1.0);
    p[i] = q;
    out[i] = d[i] * q;
  }
}

}  // namespace waveprob::engine::kernels
