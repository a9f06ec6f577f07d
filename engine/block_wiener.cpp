#include "engine/block_wiener.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/compiler.h"
#include "core/mirror.h"
#include "engine/stream.h"

namespace waveprob::engine {
namespace {

constexpr int side = 16;   // block side
constexpr int step = 3;    // between neighbouring blocks
constexpr int pad = side;  // mirrored margin, so that every pixel lies in as many blocks

// A block row's sixteen values, floats side by side: the block's columns.
using lane = float[side];

// The scales s(0) = sqrt(1/16), s(u) = sqrt(2/16) that make the unscaled
// DCT-II of 16 points, sum over k of x[k] cos(pi (2k + 1) u / 32),
// orthonormal; and the DCT-IV of 4 and 2 points, cos(pi (2k + 1) (2p + 1) /
// 4n), and the turns of the DCT-IV of 8, from which the fast transform is
// built.
struct dct_tables {
  float scale[side];
  float iv4[4][4], iv2[2][2];
  // The DCT-IV of 8 points through a complex FFT of 4: the pairs
  // x[2n] + i x[7 - 2n] turned by exp(-i pi (4n + 1) / 32) before it, the
  // results by exp(-i pi k / 8) after (58 operations against 120 for the
  // matrix).
  float before_cos[4], before_sin[4], after_cos[4], after_sin[4];

  dct_tables() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < side; ++u)
      scale[u] = static_cast<float>(std::sqrt((u == 0 ? 1.0 : 2.0) / side));
    fill(iv4), fill(iv2);
    for (int n = 0; n < 4; ++n) {
      before_cos[n] = static_cast<float>(std::cos(pi * (4 * n + 1) / 32.0));
      before_sin[n] = static_cast<float>(std::sin(pi * (4 * n + 1) / 32.0));
      after_cos[n] = static_cast<float>(std::cos(pi * n / 8.0));
      after_sin[n] = static_cast<float>(std::sin(pi * n / 8.0));
    }
  }

  template <int n>
  static void fill(float (&c)[n][n]) {
    const double pi = 3.14159265358979323846;
    for (int p = 0; p < n; ++p)
      for (int k = 0; k < n; ++k)
        c[p][k] = static_cast<float>(std::cos(pi * (2 * k + 1) * (2 * p + 1) / (4.0 * n)));
  }
  const float (&iv(std::integral_constant<int, 4>) const)[4][4] { return iv4; }
  const float (&iv(std::integral_constant<int, 2>) const)[2][2] { return iv2; }
};

const dct_tables& tables() {
  static const dct_tables t;
  return t;
}

// What one worker keeps for a column of blocks: the transforms along the
// rows of the noisy and guide values of its 16 image columns (a lane a
// row), the sums of the blocks' inverse transforms, the same back along the
// rows (16 columns), and each row's sum of weights.  Rows are rounded up to
// a multiple of 8 for the transforms along the rows, eight rows at a time.
struct block_column_work {
  int rows, rows8;
  std::vector<float> noisy_values, guide_values, sum_values, back_values;
  std::vector<float> weights;
  explicit block_column_work(int rows)
      : rows(rows),
        rows8((rows + 7) / 8 * 8),
        noisy_values(static_cast<std::size_t>(rows8) * side),
        guide_values(static_cast<std::size_t>(rows8) * side),
        sum_values(static_cast<std::size_t>(rows8) * side),
        back_values(static_cast<std::size_t>(rows8) * side),
        weights(rows8) {}
  lane* noisy() { return reinterpret_cast<lane*>(noisy_values.data()); }
  lane* guide() { return reinterpret_cast<lane*>(guide_values.data()); }
  lane* sums() { return reinterpret_cast<lane*>(sum_values.data()); }
  float* back() { return back_values.data(); }
};

// What one worker keeps across its tasks: a task's columns of the padded
// noisy and guide images in units of sigma, in single precision (each
// converted once, then read by every block over it); a task's column range
// of the weighted sums and of their weights; and its column of blocks.
struct task_work {
  block_column_work blocks;  // first: the panels' columns take its rows8
  std::vector<float> noisy, guide;
  std::vector<double> numerator, denominator;
  task_work(int rows, int columns, int width, int M)
      : blocks(rows),
        noisy(static_cast<std::size_t>(columns) * blocks.rows8),
        guide(noisy.size()),
        numerator(static_cast<std::size_t>(width) * M),
        denominator(static_cast<std::size_t>(width) * M) {}
};

// The loops built for each instruction set, one table each.
struct loops {
  void (*filter_block_column)(block_column_work& work, const float* noisy_columns,
                              const float* guide_columns, float noise_weight);
};

#define WAVEPROB_LOOPS "engine/block_wiener_loops.h"
#include "core/each_variant.h"

const loops& chosen() {
  return for_this_processor(baseline::table, WAVEPROB_IF_AVX2(&avx2::table),
                            WAVEPROB_IF_PORTABLE(&portable::table));
}

// The padded columns base to base + count - 1 of the noisy and guide
// images, in units of sigma, into the task's single-precision panels,
// column by column (zeros below the padded rows, up to the stride).
void fill_panels(task_work& own, const double* noisy, const double* guide, int M, int N,
                 const std::vector<int>& source_row, double unit, int base, int count) {
  const int rows = static_cast<int>(source_row.size());
  const std::size_t stride = own.blocks.rows8;
  for (int c = 0; c < count; ++c) {
    const std::size_t column =
        static_cast<std::size_t>(mirror_index_anywhere(base + c - pad, N)) * M;
    float* y = own.noisy.data() + c * stride;
    float* p = own.guide.data() + c * stride;
    for (int r = 0; r < rows; ++r) {
      y[r] = static_cast<float>(noisy[column + source_row[r]] * unit);
      p[r] = static_cast<float>(guide[column + source_row[r]] * unit);
    }
    std::fill(y + rows, y + stride, 0.0f);
    std::fill(p + rows, p + stride, 0.0f);
  }
}

// The column of blocks starting at padded column c0, summed, added to the
// task's sums over the task's own columns first to last - 1 (padded) that
// it covers, and its weights to their weights.
void add_block_column(task_work& own, int c0, int first, int last, int M) {
  const block_column_work& work = own.blocks;
  const float* weights = work.weights.data() + pad;
  for (int k = std::max(0, first - c0); k < std::min(side, last - c0); ++k) {
    double* num = own.numerator.data() + static_cast<std::size_t>(c0 + k - first) * M;
    double* den = own.denominator.data() + static_cast<std::size_t>(c0 + k - first) * M;
    const float* back = work.back_values.data() + k * static_cast<std::size_t>(work.rows8) + pad;
    for (int i = 0; i < M; ++i) {
      num[i] += back[i];
      den[i] += weights[i];
    }
  }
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
  for (int r = 0; r < rows; ++r) source_row[r] = mirror_index_anywhere(r - pad, M);
  const int last_block = (cols - side) / step;  // blocks start at 0, 3, ..., 3 * last_block
  // The image's columns in ranges of `width`, one range a task: each sums
  // every block over its columns, the blocks in order of their columns.
  constexpr int width = 256;
  const int tasks = (N + width - 1) / width;
  // The most padded columns that a task's blocks cover: its own, and up to
  // side - 1 + step - 1 before them and side - 1 after.
  const int panel_columns = std::min(N, width) + 2 * side + step;
  // Each worker's buffers, made once and reused by all its tasks: fresh
  // ones a task would each come as new pages from the system, whose
  // clearing cost a tenth of the whole call at 4096 x 4096.
  std::vector<task_work> scratch;
  scratch.reserve(team.size());
  for (int w = 0; w < team.size(); ++w)
    scratch.emplace_back(rows, panel_columns, std::min(N, width), M);
  team.run(tasks, [&](int task, int worker) {
    const int first = pad + task * width, last = std::min(pad + N, first + width);  // padded
    const int span = last - first;
    task_work& own = scratch[worker];
    block_column_work& work = own.blocks;
    const std::size_t stride = work.rows8;
    const int from = std::max(0, (first - side + step) / step);
    const int to = std::min(last_block, (last - 1) / step);
    const int base = from * step;  // the first padded column of the panels
    fill_panels(own, noisy, guide, M, N, source_row, unit, base, to * step + side - base);
    const std::size_t used = static_cast<std::size_t>(span) * M;
    std::fill(own.numerator.begin(), own.numerator.begin() + used, 0.0);
    std::fill(own.denominator.begin(), own.denominator.begin() + used, 0.0);
    for (int b = from; b <= to; ++b) {
      between_blocks(worker);
      const int c0 = b * step;
      chosen().filter_block_column(work, own.noisy.data() + (c0 - base) * stride,
                                   own.guide.data() + (c0 - base) * stride, noise_weight);
      add_block_column(own, c0, first, last, M);
    }
    for (int c = 0; c < span; ++c) {
      double* target = out + static_cast<std::size_t>(first - pad + c) * M;
      const double* num = own.numerator.data() + static_cast<std::size_t>(c) * M;
      const double* den = own.denominator.data() + static_cast<std::size_t>(c) * M;
      for (int i = 0; i < M; ++i) target[i] = sigma * (num[i] / den[i]);
    }
  });
}

}  // namespace waveprob::engine
