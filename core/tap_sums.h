// The tap sums of the transforms: element-wise loops over contiguous
// columns, each output element a weighted sum of the same element of
// several source columns.  Each output element is summed on its own, from
// +0.0, in the order of the taps, so the results do not depend on how the
// loops are vectorised.  Built for several instruction sets, chosen at run
// time (core/each_variant.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace waveprob::tap_sums {

// Up to this many taps per sum.
constexpr int max_taps = 8;

struct weighted_sources {
  int count = 0;
  const double* source[max_taps] = {};
  double weight[max_taps] = {};
};

// dst[i] = (((+0.0 + w0 * s0[i]) + w1 * s1[i]) + ...) for i < n.
void weighted_sum(double* dst, const weighted_sources& t, std::size_t n);

// dst[i] = dst[i] + (((+0.0 + w0 * s0[i]) + w1 * s1[i]) + ...) for i < n.
void add_weighted_sum(double* dst, const weighted_sources& t, std::size_t n);

// weighted_sum, returning whether dst[0 .. n-1] are all finite.
bool finite_weighted_sum(double* dst, const weighted_sources& t, std::size_t n);

// weighted_sum, returning whether dst[0 .. n-1] and also[0 .. n-1] are
// all finite: one pass where a sum and two checks would take three.
bool checked_weighted_sum(double* dst, const weighted_sources& t, const double* also,
                          std::size_t n);

// Sums without the leading +0.0, u(i) = (w0 * s0[i] + w1 * s1[i]) + ...:
// the weighted_sum except that a zero may come out as -0.0.  A chain of
// such sums then differs from the exact one only in the sign of zeros,
// which one final addition of +0.0 settles (an IEEE sum is -0.0 only when
// both terms are, and the exact chain, started from +0.0, never makes one).
// Saves an addition per tap list and element.

// Two tap lists summed and added: dst[i] = u(i) + v(i).
void pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v, std::size_t n);

// The end of a chain of such sums: dst[i] = ((dst[i] + u(i)) + v(i)) + 0.0.
// Returns whether every dst[i] is finite.
bool finish_pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v,
                     std::size_t n);

// One filter for `count` neighbouring outputs at once, when its taps weigh
// neighbouring sources: for g < count (at most 4) and i < n,
//   dst[g][i] = (w[0] * sources[g + K - 1][i] + w[1] * sources[g + K - 2][i])
//               + ... + w[K - 1] * sources[g][i],   K = tap_count,
// summed without the leading +0.0 as above.  Each of the count + K - 1 sources is
// read once, where output by output would read it up to K times.
void shared_weighted_sums(double* const* dst, int count, const double* const* sources,
                          const double* weights, int tap_count, std::size_t n);

// Whether all of x[0 .. n-1] are finite.
bool all_finite(const double* x, std::size_t n);

// dst[i] = src[i] for i < n, written past the caches (streaming stores)
// where the processor has them: for outputs too large to be read back from
// the cache, which plain stores would first read in line by line.  Call
// stream_fence() once the outputs are complete, before they are handed on.
void stream_copy(double* dst, const double* src, std::size_t n);
void stream_fence();

}  // namespace waveprob::tap_sums
