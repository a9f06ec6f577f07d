// The loops of engine/kernels.cpp, included there once for each instruction
// set by core/each_variant.h (hence no include guard): see kernels.h for
// what each computes.
namespace WAVEPROB_VARIANT {

// Each array of `at` is a whole column, so the filter taps become element-wise adds: behind is
// offset -t, here 0, ahead t and ahead2 2t. The lowpass pairs the outer taps (behind, ahead2) and
// the inner taps (here, ahead) before weighing them. The highpass reads only here and ahead. The
// outputs are declared restrict, so neither may overlap an input column.
void analysis_across(double* WAVEPROB_RESTRICT low, double* WAVEPROB_RESTRICT high,
                     const double* const at[4], int n) {
  const double* WAVEPROB_RESTRICT behind = at[0];
  const double* WAVEPROB_RESTRICT here = at[1];
  const double* WAVEPROB_RESTRICT ahead = at[2];
  const double* WAVEPROB_RESTRICT ahead2 = at[3];
  for (int i = 0; i < n; ++i) {
    low[i] = 0.125 * (ahead2[i] + behind[i]) + 0.375 * (ahead[i] + here[i]);
    high[i] = 0.5 * (ahead[i] - here[i]);
  }
}

void analysis_down(double* WAVEPROB_RESTRICT low, double* WAVEPROB_RESTRICT high,
                   const double* WAVEPROB_RESTRICT x, int t, int n) {
  // A null `low` skips the lowpass entirely, and only `high` is written; x must then be readable
  // only from 0 to n - 1 + t.
  if (low)
    for (int i = 0; i < n; ++i)
      low[i] = 0.125 * (x[i + 2 * t] + x[i - t]) + 0.375 * (x[i + t] + x[i]);
  for (int i = 0; i < n; ++i) high[i] = 0.5 * (x[i + t] - x[i]);
}

void synthesis_across(double* WAVEPROB_RESTRICT out, const double* const low_at[4],
                      const double* const high_at[6], int n) {
  const double* WAVEPROB_RESTRICT l0 = low_at[0];
  const double* WAVEPROB_RESTRICT l1 = low_at[1];
  const double* WAVEPROB_RESTRICT l2 = low_at[2];
  const double* WAVEPROB_RESTRICT l3 = low_at[3];
  const double* WAVEPROB_RESTRICT h0 = high_at[0];
  const double* WAVEPROB_RESTRICT h1 = high_at[1];
  const double* WAVEPROB_RESTRICT h2 = high_at[2];
  const double* WAVEPROB_RESTRICT h3 = high_at[3];
  const double* WAVEPROB_RESTRICT h4 = high_at[4];
  const double* WAVEPROB_RESTRICT h5 = high_at[5];
  for (int i = 0; i < n; ++i) {
    // low_at runs from offset t down to -2t, so l0 and l3 are the outer pair (1/8) and l1 and l2
    // the inner pair (3/8).
    const double low = 0.125 * (l0[i] + l3[i]) + 0.375 * (l1[i] + l2[i]);
    // The weights 0.03125, 0.21875 and 0.6875 are 1/32, 7/32 and 22/32. Each pair is the column at
    // the more negative offset minus the one at the mirrored positive offset: h5 (-3t) minus h0
    // (2t), h4 minus h1, h3 minus h2. The brackets fix the order of the additions.
    const double high =
        (0.03125 * (h5[i] - h0[i]) + 0.21875 * (h4[i] - h1[i])) + 0.6875 * (h3[i] - h2[i]);
    out[i] = low + high;
  }
}

void synthesis_down(double* WAVEPROB_RESTRICT out, const double* WAVEPROB_RESTRICT u,
                    const double* WAVEPROB_RESTRICT w, int t, int n) {
  // This is the same arithmetic as synthesis_across, with the offsets taken down one column
  // instead of across columns. u and w are separate columns, so the lowpass and highpass may come
  // from different bands.
  for (int i = 0; i < n; ++i) {
    const double low = 0.125 * (u[i + t] + u[i - 2 * t]) + 0.375 * (u[i] + u[i - t]);
    const double high =
        (0.03125 * (w[i - 3 * t] - w[i + 2 * t]) + 0.21875 * (w[i - 2 * t] - w[i + t])) +
        0.6875 * (w[i - t] - w[i]);
    out[i] = low + high;
  }
}

void synthesis_highpass_down(double* WAVEPROB_RESTRICT out, const double* WAVEPROB_RESTRICT x,
                             int t, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = (0.03125 * (x[i - 3 * t] - x[i + 2 * t]) + 0.21875 * (x[i - 2 * t] - x[i + t])) +
             0.6875 * (x[i - t] - x[i]);
}

void synthesis_lowpass_down_plus(double* WAVEPROB_RESTRICT out, const double* WAVEPROB_RESTRICT x,
                                 const double* WAVEPROB_RESTRICT add, int t, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = (0.125 * (x[i + t] + x[i - 2 * t]) + 0.375 * (x[i] + x[i - t])) + add[i];
}

void moments_in_units(double* sums, const double* WAVEPROB_RESTRICT d, double unit, int n) {
  // Four partial sums of each, lane k over the values with i mod 4 = k,
  // added pairwise at the end; the clamp as in_units, lane by lane.
  const four_doubles scale = {unit, unit, unit, unit};
  const four_doubles top = {table_bound, table_bound, table_bound, table_bound};
  four_doubles s2 = {0.0, 0.0, 0.0, 0.0}, s4 = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  // Whole groups of four values go through the lanes; fewer than four leftover values fall to the
  // scalar tail.
  for (; i + 4 <= n; i += 4) {
    four_doubles x;
    load_four(x, d + i);
    x = x * scale;
    clamp_lanes(x, top);
    const four_doubles q = x * x;
    s2 = s2 + q;
    s4 = s4 + q * q;
  }
  // k restarts at 0 where the vector loop stopped, at a multiple of 4, so value i still lands in
  // lane i mod 4. For n = 7, values 0 to 3 fill lanes 0 to 3, then values 4, 5 and 6 are added to
  // lanes 0, 1 and 2.
  for (int k = 0; i < n; ++i, ++k) {
    const double x = in_units(d[i], unit);
    const double q = x * x;
    s2[k] = s2[k] + q;
    s4[k] = s4[k] + q * q;
  }
  // The lanes are combined in a fixed pairwise order, so the result does not depend on how wide
  // the hardware vectors are.
  sums[0] = (s2[0] + s2[1]) + (s2[2] + s2[3]);
  sums[1] = (s4[0] + s4[1]) + (s4[2] + s4[3]);
}

void mask_flags(unsigned char* WAVEPROB_RESTRICT flagged, const double* WAVEPROB_RESTRICT d,
                double unit, double bound, int n) {
  // The comparison yields a bool, stored as 0 or 1. Clamped values saturate at table_bound, so
  // with bound = table_bound a clamped value is flagged.
  for (int i = 0; i < n; ++i) flagged[i] = std::fabs(in_units(d[i], unit)) >= bound;
}

// sums[i] = columns[0][i] + ... + columns[Count - 1][i], each sum in
// registers (the count known at compile time unrolls the inner loop).
template <int Count>
WAVEPROB_INLINE void add_fixed(double* WAVEPROB_RESTRICT sums, const double* const* columns,
                               int n) {
  const double* c[Count];
  for (int k = 0; k < Count; ++k) c[k] = columns[k];
  for (int i = 0; i < n; ++i) {
    double s = c[0][i];
    for (int k = 1; k < Count; ++k) s = s + c[k][i];
    sums[i] = s;
  }
}

// Up to 17 columns (a window of half size 8) unrolled; more one by one.
WAVEPROB_INLINE void add_any(double* WAVEPROB_RESTRICT sums, const double* const* columns,
                             int count, int n) {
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
    WAVEPROB_ADD_CASE(10)
    WAVEPROB_ADD_CASE(11)
    WAVEPROB_ADD_CASE(12) WAVEPROB_ADD_CASE(13) WAVEPROB_ADD_CASE(14) WAVEPROB_ADD_CASE(15)
        WAVEPROB_ADD_CASE(16) WAVEPROB_ADD_CASE(17)
#undef WAVEPROB_ADD_CASE
            default : break;
  }
  // Counts above 17 take this path. The sum is seeded with column 0 and the other columns are
  // added in index order, the same order add_fixed uses, so both paths round alike.
  add_fixed<1>(sums, columns, n);
  for (int k = 1; k < count; ++k) {
    const double* WAVEPROB_RESTRICT v = columns[k];
    for (int i = 0; i < n; ++i) sums[i] = sums[i] + v[i];
  }
}

void window_sums_down(double* WAVEPROB_RESTRICT out, const double* WAVEPROB_RESTRICT v, int n,
                      int h) {
  // With h <= 8 the window has at most 17 rows, within add_any's unrolled cases. For h = 2,
  // rows[0..4] point at v - 2 .. v + 2.
  if (h <= 8) {
    // The window's rows as shifted columns.
    const double* rows[17] = {};
    for (int k = 0; k <= 2 * h; ++k) rows[k] = v + k - h;
    add_any(out, rows, 2 * h + 1, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    // i = 0 always restarts, so out[i - 1] exists whenever the slide is taken. Each step adds the
    // row entering at i + h and removes the row leaving at i - h - 1. For h = 10 and i = 1, that
    // gives out[0] + v[11] - v[-10], which stays inside the readable range from -h.
    if (i % running_group == 0) {
      double s = 0.0;
      for (int k = -h; k <= h; ++k) s = s + v[i + k];
      out[i] = s;
    } else {
      out[i] = (out[i - 1] + v[i + h]) - v[i - h - 1];
    }
  }
}

void add_squares(double* WAVEPROB_RESTRICT sums, const double* const* columns, int count,
                 double unit, int n) {
  // The sums are zeroed first and then accumulate column by column, so each sums[i] adds its
  // squares in column order.
  for (int i = 0; i < n; ++i) sums[i] = 0.0;
  for (int c = 0; c < count; ++c) {
    const double* WAVEPROB_RESTRICT v = columns[c];
    for (int i = 0; i < n; ++i) {
      const double x = in_units(v[i], unit);
      sums[i] = sums[i] + x * x;
    }
  }
}

void slide_squares(double* WAVEPROB_RESTRICT sums, const double* WAVEPROB_RESTRICT add,
                   const double* WAVEPROB_RESTRICT sub, double unit, int n) {
  // The add comes before the subtract in every branch. When both pointers are null, sums is left
  // unchanged.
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

void table_indices(std::int32_t* WAVEPROB_RESTRICT magnitude,
                   std::int32_t* WAVEPROB_RESTRICT energy, const double* WAVEPROB_RESTRICT d,
                   const double* WAVEPROB_RESTRICT c, const double* WAVEPROB_RESTRICT S,
                   const double* WAVEPROB_RESTRICT inverse_heights, double inverse_width,
                   double unit, double coarser_unit, int last, int n) {
  const double top = last;
  for (int i = 0; i < n; ++i) {
    const double x = in_units(d[i], unit);
    const double y = in_units(c[i], coarser_unit);
    // The value's own square is taken out of the window sum S and the coarser value's square is
    // put in. The result is then scaled by the inverse window size for this row.
    const double E = ((S[i] - x * x) + y * y) * (inverse_heights[i] * inverse_width);
    // Below 2^31 after the clamp to `top`: the conversion is defined.
    magnitude[i] = static_cast<std::int32_t>(at_most(std::fabs(x), top));
    // energy_index receives the cap as a float, matching the single-precision square root that
    // kernels.h describes.
    energy[i] = energy_index(E, static_cast<float>(last));
  }
}

void shrink(double* WAVEPROB_RESTRICT out, double* WAVEPROB_RESTRICT p,
            const double* WAVEPROB_RESTRICT d, const std::int32_t* WAVEPROB_RESTRICT magnitude,
            const std::int32_t* WAVEPROB_RESTRICT energy,
            const double* WAVEPROB_RESTRICT likelihood, const double* WAVEPROB_RESTRICT prior,
            double factor, int n) {
  for (int i = 0; i < n; ++i) {
    // Both indices must lie within their tables, which table_indices ensures by capping them at
    // `last`.
    const double ratio = likelihood[magnitude[i]] * (factor * prior[energy[i]]);
    // For ratio >= 0, q lies in [0, 1): ratio 3 gives q = 0.75, so out = 0.75 d. ratio 0 gives q =
    // 0, zeroing the value, and a very large ratio leaves d almost unchanged.
    const double q = ratio / (ratio + 1.0);
    p[i] = q;
    out[i] = d[i] * q;
  }
}

// The entries are positional, so their order must follow the member order of `loops`.
const loops table = {analysis_across,
                     analysis_down,
                     synthesis_across,
                     synthesis_down,
                     synthesis_highpass_down,
                     synthesis_lowpass_down_plus,
                     moments_in_units,
                     mask_flags,
                     window_sums_down,
                     add_squares,
                     slide_squares,
                     table_indices,
                     shrink};

}  // namespace WAVEPROB_VARIANT
