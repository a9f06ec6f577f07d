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

// What one worker keeps across its tasks: a task's column range of the
// weighted sums and of their weights, and its column of blocks.
struct task_work {
  std::vector<double> numerator, denominator;
  block_column_work blocks;
  task_work(int rows, int width, int M)
      : numerator(static_cast<std::size_t>(width) * M),
        denominator(static_cast<std::size_t>(width) * M),
        blocks(rows) {}
};

// The loops built for each instruction set, one table each.
struct loops {
  void (*filter_block_column)(block_column_work& work, int rows, float noise_weight);
};

#define WAVEPROB_LOOPS "engine/block_wiener_loops.h"
#include "core/each_variant.h"

const loops& chosen() {
  return for_this_processor(baseline::table, WAVEPROB_IF_AVX2(&avx2::table),
                            WAVEPROB_IF_PORTABLE(&portable::table));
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
  // Each worker's sums and block buffers, made once and reused by all its
  // tasks: fresh ones a task would each come as new pages from the system,
  // whose clearing cost a tenth of the whole call at 4096 x 4096.
  std::vector<task_work> scratch;
  scratch.reserve(team.size());
  for (int w = 0; w < team.size(); ++w) scratch.emplace_back(rows, std::min(N, width), M);
  team.run(tasks, [&](int task, int worker) {
    const int first = pad + task * width, last = std::min(pad + N, first + width);  // padded
    const int span = last - first;
    task_work& own = scratch[worker];
    const std::size_t used = static_cast<std::size_t>(span) * M;
    std::fill(own.numerator.begin(), own.numerator.begin() + used, 0.0);
    std::fill(own.denominator.begin(), own.denominator.begin() + used, 0.0);
    std::vector<double>& numerator = own.numerator;
    std::vector<double>& denominator = own.denominator;
    block_column_work& work = own.blocks;
    lane* noisy_rows = work.noisy();
    lane* guide_rows = work.guide();
    const lane* sums = work.sums();
    const int from = std::max(0, (first - side + step) / step);
    const int to = std::min(last_block, (last - 1) / step);
    for (int b = from; b <= to; ++b) {
      between_blocks(worker);
      const int c0 = b * step;
      for (int k = 0; k < side; ++k) {
        const std::size_t column =
            static_cast<std::size_t>(mirror_index_anywhere(c0 + k - pad, N)) * M;
        const double* y = noisy + column;
        const double* p = guide + column;
        for (int r = 0; r < rows; ++r) {
          noisy_rows[r][k] = static_cast<float>(y[source_row[r]] * unit);
          guide_rows[r][k] = static_cast<float>(p[source_row[r]] * unit);
        }
      }
      chosen().filter_block_column(work, rows, noise_weight);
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
