#include "engine/block_wiener.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/compiler.h"
#include "engine/stream.h"

namespace waveprob::engine {
namespace {

constexpr int side = 16;   // block side
constexpr int step = 3;    // between neighbouring blocks
constexpr int pad = side;  // mirrored margin, so that every pixel lies in as many blocks

// A block row's sixteen values, floats side by side: the block's columns.
using lane = float[side];
// Half of a lane, in a vector register: the transforms along the rows of a
// block work on the two halves of its sixteen columns in turn.
using half = eight_floats;

// The orthonormal DCT-II of 16 points, T(u, k) = s(u) cos(pi (2k + 1) u / 32)
// with s(0) = sqrt(1/16), s(u) = sqrt(2/16); and the DCT-IV of 8, 4 and 2
// points, cos(pi (2k + 1) (2p + 1) / 4n), from which the fast transform is
// built.
struct dct_tables {
  float T[side][side];
  float scale[side];
  float iv8[8][8], iv4[4][4], iv2[2][2];

  dct_tables() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < side; ++u) {
      const double s = std::sqrt((u == 0 ? 1.0 : 2.0) / side);
      scale[u] = static_cast<float>(s);
      for (int k = 0; k < side; ++k)
        T[u][k] = static_cast<float>(s * std::cos(pi * (2 * k + 1) * u / (2.0 * side)));
    }
    fill(iv8), fill(iv4), fill(iv2);
  }

  template <int n>
  static void fill(float (&c)[n][n]) {
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < n; ++p)
      for (int k = 0; k < n; ++k)
        c[p][k] = static_cast<float>(std::cos(pi * (2 * k + 1) * (2 * p + 1) / (4.0 * n)));
  }
  const float (&iv(std::integral_constant<int, 8>) const)[8][8] { return iv8; }
  const float (&iv(std::integral_constant<int, 4>) const)[4][4] { return iv4; }
  const float (&iv(std::integral_constant<int, 2>) const)[2][2] { return iv2; }
};

const dct_tables& tables() {
  static const dct_tables t;
  return t;
}

// out[p] = sum over k of c[p][k] x[k], for n halves.
template <int n>
__attribute__((always_inline)) inline void dct_iv(half* out, const half* x,
                                                  const float (&c)[n][n]) {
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
__attribute__((always_inline)) inline void dct_ii(half* x, const dct_tables& t) {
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
__attribute__((always_inline)) inline void dct_ii_transposed(half* x, const dct_tables& t) {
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

// What one worker keeps for a column of blocks: the noisy and guide values
// of its 16 image columns row by row (a lane a row), their transforms along
// the rows, the sums of the blocks' inverse transforms, and each row's sum
// of weights.
struct block_column_work {
  std::vector<float> noisy_values, guide_values, sum_values;
  std::vector<float> weights;
  explicit block_column_work(int rows)
      : noisy_values(static_cast<std::size_t>(rows) * side),
        guide_values(static_cast<std::size_t>(rows) * side),
        sum_values(static_cast<std::size_t>(rows) * side),
        weights(rows) {}
  lane* noisy() { return reinterpret_cast<lane*>(noisy_values.data()); }
  lane* guide() { return reinterpret_cast<lane*>(guide_values.data()); }
  lane* sums() { return reinterpret_cast<lane*>(sum_values.data()); }
};

// Each row's 16 values through T along the row, in place: to[u] = sum_k
// from[k] T[u][k], or with `inverse` the transpose, to[k] = sum_u from[u]
// T[u][k].
__attribute__((always_inline)) inline void along_rows(lane* rows, int count, bool inverse,
                                                      const dct_tables& t) {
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
WAVEPROB_CLONES void filter_block_column(block_column_work& work, int rows, float noise_weight) {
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

}  // namespace

double wiener_noise_weight(double sigma_8bit) {
  const double a = 1.0 - 0.375 * std::log2(std::max(sigma_8bit, 1e-300) / 15.0);
  return std::min(std::max(a, 0.625), 1.0);
}

void block_wiener(const double* noisy, const double* guide, double* out, int M, int N, double sigma,
                  double a, thread_team& team, const std::function<void(int)>& between_blocks) {
  const int rows = M + 2 * pad, cols = N + 2 * pad;
  // Work in units of sigma, in single precision: the gains need no more.
  const double unit = 1.0 / sigma;
  const float noise_weight = static_cast<float>(a);
  std::vector<int> source_row(rows);
  for (int r = 0; r < rows; ++r) source_row[r] = mirror(r - pad, M);
  const int last_block = (cols - side) / step;  // blocks start at 0, 3, ..., 3 * last_block
  // The image's columns in ranges of `width`, one range a task: each sums
  // every block over its columns, the blocks in order of their columns.
  constexpr int width = 256;
  const int tasks = (N + width - 1) / width;
  team.run(tasks, [&](int task, int worker) {
    const int first = pad + task * width, last = std::min(pad + N, first + width);  // padded
    const int span = last - first;
    std::vector<double> numerator(static_cast<std::size_t>(span) * M, 0.0);
    std::vector<double> denominator(static_cast<std::size_t>(span) * M, 0.0);
    block_column_work work(rows);
    lane* noisy_rows = work.noisy();
    lane* guide_rows = work.guide();
    const lane* sums = work.sums();
    const int from = std::max(0, (first - side + step) / step);
    const int to = std::min(last_block, (last - 1) / step);
    for (int b = from; b <= to; ++b) {
      between_blocks(worker);
      const int c0 = b * step;
      for (int k = 0; k < side; ++k) {
        const std::size_t column = static_cast<std::size_t>(mirror(c0 + k - pad, N)) * M;
        const double* y = noisy + column;
        const double* p = guide + column;
        for (int r = 0; r < rows; ++r) {
          noisy_rows[r][k] = static_cast<float>(y[source_row[r]] * unit);
          guide_rows[r][k] = static_cast<float>(p[source_row[r]] * unit);
        }
      }
      filter_block_column(work, rows, noise_weight);
      for (int k = std::max(0, first - c0); k < std::min(side, last - c0); ++k) {
        double* num = numerator.data() + static_cast<std::size_t>(c0 + k - first) * M;
        double* den = denominator.data() + static_cast<std::size_t>(c0 + k - first) * M;
        for (int i = 0; i < M; ++i) {
          num[i] += sums[i + pad][k];
          den[i] += work.weights[i + pad];
        }
      }
    }
    for (int c = 0; c < span; ++c) {
      double* target = out + static_cast<std::size_t>(first - pad + c) * M;
      const double* num = numerator.data() + static_cast<std::size_t>(c) * M;
      const double* den = denominator.data() + static_cast<std::size_t>(c) * M;
      for (int i = 0; i < M; ++i) target[i] = sigma * (num[i] / den[i]);
    }
  });
}

}  // namespace waveprob::engine
