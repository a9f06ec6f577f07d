// The block filter's loops of engine/block_wiener.cpp, included there once
// for each instruction set by core/each_variant.h (hence no include guard).
namespace WAVEPROB_VARIANT {

// Half of a lane, in a vector register: the transforms along the rows of a
// block work on the two halves of its sixteen columns in turn.
using half = eight_floats;

// out[p] = sum over k of c[p][k] x[k], for n halves.
template <int n>
WAVEPROB_INLINE void dct_iv(half* out, const half* x, const float (&c)[n][n]) {
  for (int p = 0; p < n; ++p) {
    half acc = c[p][0] * x[0];
    for (int k = 1; k < n; ++k) acc = acc + c[p][k] * x[k];
    out[p] = acc;
  }
}

// The unscaled DCT-II of N halves, y[u] = sum_k x[k] cos(pi (2k + 1) u / 2N),
// in place, by halves of its length: the even outputs are the DCT-II of
// x[k] + x[N-1-k], the odd ones the DCT-IV of x[k] - x[N-1-k].
template <int N>
WAVEPROB_INLINE void dct_ii(half* x, const dct_tables& t) {
  if constexpr (N > 1) {
    constexpr int h = N / 2;
    half a[h], b[h], odd[h];
    for (int k = 0; k < h; ++k) {
      a[k] = x[k] + x[N - 1 - k];
      b[k] = x[k] - x[N - 1 - k];
    }
    dct_ii<h>(a, t);
    if constexpr (h == 1)
      odd[0] = b[0] * 0.70710678118654752f;
    else
      dct_iv<h>(odd, b, t.iv(std::integral_constant<int, h>()));
    for (int p = 0; p < h; ++p) {
      x[2 * p] = a[p];
      x[2 * p + 1] = odd[p];
    }
  }
}

// Its transpose, in place: the DCT-IV is symmetric, and the halves come
// back as x[k] = a[k] + b[k], x[N-1-k] = a[k] - b[k].
template <int N>
WAVEPROB_INLINE void dct_ii_transposed(half* x, const dct_tables& t) {
  if constexpr (N > 1) {
    constexpr int h = N / 2;
    half a[h], odd[h], b[h];
    for (int p = 0; p < h; ++p) {
      a[p] = x[2 * p];
      odd[p] = x[2 * p + 1];
    }
    dct_ii_transposed<h>(a, t);
    if constexpr (h == 1)
      b[0] = odd[0] * 0.70710678118654752f;
    else
      dct_iv<h>(b, odd, t.iv(std::integral_constant<int, h>()));
    for (int k = 0; k < h; ++k) {
      x[k] = a[k] + b[k];
      x[N - 1 - k] = a[k] - b[k];
    }
  }
}

// Each row's 16 values through T along the row, in place: to[u] = sum_k
// from[k] T[u][k], or with `inverse` the transpose, to[k] = sum_u from[u]
// T[u][k].
WAVEPROB_INLINE void along_rows(lane* rows, int count, bool inverse, const dct_tables& t) {
  half basis[side][2];  // basis[k] = the 16 weights of from[k], in two halves
  for (int k = 0; k < side; ++k) {
    float w[side];
    for (int u = 0; u < side; ++u) w[u] = inverse ? t.T[k][u] : t.T[u][k];
    load_eight(basis[k][0], w);
    load_eight(basis[k][1], w + 8);
  }
  for (int r = 0; r < count; ++r) {
    half low = rows[r][0] * basis[0][0], high = rows[r][0] * basis[0][1];
    for (int k = 1; k < side; ++k) {
      low = low + rows[r][k] * basis[k][0];
      high = high + rows[r][k] * basis[k][1];
    }
    store_eight(rows[r], low);
    store_eight(rows[r] + 8, high);
  }
}

// One column of blocks: the blocks' weighted inverse transforms summed row
// by row in work.sums (in terms of the rows' DCT, inverted at the end) and
// their weights in work.weights.
void filter_block_column(block_column_work& work, int rows, float noise_weight) {
  const dct_tables& t = tables();
  lane* noisy = work.noisy();
  lane* guide = work.guide();
  lane* sums = work.sums();
  along_rows(noisy, rows, false, t);
  along_rows(guide, rows, false, t);
  std::fill(work.sum_values.begin(), work.sum_values.end(), 0.0f);
  std::fill(work.weights.begin(), work.weights.end(), 0.0f);
  const half a = {noise_weight, noise_weight, noise_weight, noise_weight,
                  noise_weight, noise_weight, noise_weight, noise_weight};
  for (int top = 0; top + side <= rows; top += step) {
    // The block's columns in two halves of eight.
    half y[2][side], g2[2] = {};
    for (int part = 0; part < 2; ++part) {
      half p[side];
      for (int m = 0; m < side; ++m) {
        load_eight(y[part][m], noisy[top + m] + 8 * part);
        load_eight(p[m], guide[top + m] + 8 * part);
      }
      dct_ii<side>(y[part], t);
      dct_ii<side>(p, t);
      // The gains on the orthonormal coefficients (the rows' transform is
      // orthonormal already, the columns' takes its scale s here); the
      // estimates are scaled once more for the unscaled transform back.
      for (int v = 0; v < side; ++v) {
        const float s = t.scale[v];
        const half q = p[v] * s;
        const half p2 = q * q;
        const half g = p2 / (p2 + a);
        y[part][v] = g * y[part][v] * (s * s);
        g2[part] = g2[part] + g * g;
      }
      if (part == 0) {
        // The DC, the block's mean, from the guide, with gain 1.
        const float dc = p[0][0] * t.scale[0];
        const float g = dc * dc / (dc * dc + noise_weight);
        y[0][0][0] = dc * t.scale[0];
        g2[0][0] += 1.0f - g * g;
      }
    }
    float total = 0.0f;
    for (int part = 0; part < 2; ++part)
      for (int u = 0; u < 8; ++u) total += g2[part][u];
    const float w = 1.0f / total;
    for (int part = 0; part < 2; ++part) {
      dct_ii_transposed<side>(y[part], t);
      for (int m = 0; m < side; ++m) {
        float* row = sums[top + m] + 8 * part;
        half sum;
        load_eight(sum, row);
        store_eight(row, sum + w * y[part][m]);
      }
    }
    for (int m = 0; m < side; ++m) work.weights[top + m] += w;
  }
  along_rows(sums, rows, true, t);
}

const loops table = {filter_block_column};

}  // namespace WAVEPROB_VARIANT
