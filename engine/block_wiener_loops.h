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

// The DCT-IV of 8 halves, X[p] = sum_k x[k] cos(pi (2k + 1) (2p + 1) / 32):
// with z[n] = (x[2n] + i x[7 - 2n]) exp(-i pi (4n + 1) / 32), n < 4, and
// Y[k] = exp(-i pi k / 8) sum_n z[n] exp(-2 pi i n k / 4), the outputs are
// X[2k] = Re Y[k] and X[7 - 2k] = -Im Y[k].
WAVEPROB_INLINE void dct_iv_8(half* out, const half* x, const dct_tables& t) {
  half re[4], im[4];
  for (int n = 0; n < 4; ++n) {  // (a + ib)(c - is)
    const half a = x[2 * n], b = x[7 - 2 * n];
    re[n] = a * t.before_cos[n] + b * t.before_sin[n];
    im[n] = b * t.before_cos[n] - a * t.before_sin[n];
  }
  // The FFT of 4: Z0 = s0 + s1, Z2 = s0 - s1, Z1 = d0 - i d1, Z3 = d0 + i d1,
  // with s0, d0 = z0 +- z2 and s1, d1 = z1 +- z3.
  const half s0r = re[0] + re[2], s0i = im[0] + im[2], d0r = re[0] - re[2], d0i = im[0] - im[2];
  const half s1r = re[1] + re[3], s1i = im[1] + im[3], d1r = re[1] - re[3], d1i = im[1] - im[3];
  const half Zr[4] = {s0r + s1r, d0r + d1i, s0r - s1r, d0r - d1i};
  const half Zi[4] = {s0i + s1i, d0i - d1r, s0i - s1i, d0i + d1r};
  out[0] = Zr[0];
  out[7] = -Zi[0];
  for (int k = 1; k < 4; ++k) {  // (Zr + i Zi)(c - is)
    out[2 * k] = Zr[k] * t.after_cos[k] + Zi[k] * t.after_sin[k];
    out[7 - 2 * k] = Zr[k] * t.after_sin[k] - Zi[k] * t.after_cos[k];
  }
}

WAVEPROB_INLINE void dct_iv(half* out, const half* x, const dct_tables& t,
                            std::integral_constant<int, 8>) {
  dct_iv_8(out, x, t);
}
template <int n>
WAVEPROB_INLINE void dct_iv(half* out, const half* x, const dct_tables& t,
                            std::integral_constant<int, n> size) {
  dct_iv<n>(out, x, t.iv(size));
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
      dct_iv(odd, b, t, std::integral_constant<int, h>());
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
      dct_iv(b, odd, t, std::integral_constant<int, h>());
    for (int k = 0; k < h; ++k) {
      x[k] = a[k] + b[k];
      x[N - 1 - k] = a[k] - b[k];
    }
  }
}

// The orthonormal DCT along the rows of 16 image columns: `columns` holds
// them one after another, `stride` floats apart, `rows8` rows each (a
// multiple of 8).  Eight rows at a time, the rows in the lanes, through the
// fast transform; then turned so that out[r] holds row r's 16 coefficients.
WAVEPROB_INLINE void rows_forward(lane* out, const float* columns, std::size_t stride, int rows8,
                                  const dct_tables& t) {
  for (int r = 0; r < rows8; r += 8) {
    half x[side];
    for (int k = 0; k < side; ++k) load_eight(x[k], columns + k * stride + r);
    dct_ii<side>(x, t);
    for (int u = 0; u < side; ++u) x[u] = x[u] * t.scale[u];
    transpose_eight(x);
    transpose_eight(x + 8);
    for (int j = 0; j < 8; ++j) {
      store_eight(out[r + j], x[j]);
      store_eight(out[r + j] + 8, x[8 + j]);
    }
  }
}

// Its inverse: in[r] row r's 16 coefficients, back to 16 columns of
// `rows8` values, `stride` floats apart.
WAVEPROB_INLINE void rows_inverse(float* columns, std::size_t stride, const lane* in, int rows8,
                                  const dct_tables& t) {
  for (int r = 0; r < rows8; r += 8) {
    half x[side];
    for (int j = 0; j < 8; ++j) {
      load_eight(x[j], in[r + j]);
      load_eight(x[8 + j], in[r + j] + 8);
    }
    transpose_eight(x);
    transpose_eight(x + 8);
    for (int u = 0; u < side; ++u) x[u] = x[u] * t.scale[u];
    dct_ii_transposed<side>(x, t);
    for (int k = 0; k < side; ++k) store_eight(columns + k * stride + r, x[k]);
  }
}

// One column of blocks, whose 16 image columns are `noisy_columns` and
// `guide_columns` (work.rows8 values each, one after another, in units of
// sigma): the blocks' weighted inverse transforms summed, column by column
// likewise, into work.back, and each row's sum of weights into
// work.weights.
void filter_block_column(block_column_work& work, const float* noisy_columns,
                         const float* guide_columns, float noise_weight) {
  const dct_tables& t = tables();
  const int rows = work.rows, rows8 = work.rows8;
  const std::size_t stride = rows8;
  lane* noisy = work.noisy();
  lane* guide = work.guide();
  lane* sums = work.sums();
  rows_forward(noisy, noisy_columns, stride, rows8, t);
  rows_forward(guide, guide_columns, stride, rows8, t);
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
  rows_inverse(work.back(), stride, sums, rows8, t);
}

const loops table = {filter_block_column};

}  // namespace WAVEPROB_VARIANT
