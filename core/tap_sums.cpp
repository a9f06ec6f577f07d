/*
 * Each public loop forwards through a table of function pointers, one pointer per loop, built once
 * per instruction set from the included loop header. chosen() picks the table for the running
 * processor, and every forwarding function calls it again on each use. stream_copy and
 * stream_fence sit apart from the tables and use SSE2 streaming stores directly on x86-64.
 */
#include "core/tap_sums.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/compiler.h"

namespace waveprob::tap_sums {
namespace {

[[noreturn]] void throw_empty_taps() {
  throw std::invalid_argument("columns: a tap list needs a tap");
}

// The loops built for each instruction set, one table each.
struct loops {
  void (*weighted_sum)(double*, const weighted_sources&, std::size_t);
  void (*add_weighted_sum)(double*, const weighted_sources&, std::size_t);
  bool (*finite_weighted_sum)(double*, const weighted_sources&, std::size_t);
  bool (*checked_weighted_sum)(double*, const weighted_sources&, const double*, std::size_t);
  void (*pair_sum)(double*, const weighted_sources&, const weighted_sources&, std::size_t);
  bool (*finish_pair_sum)(double*, const weighted_sources&, const weighted_sources&, std::size_t);
  void (*shared_weighted_sums)(double* const*, int, const double* const*, const double*, int,
                               std::size_t);
  bool (*all_finite)(const double*, std::size_t);
};

#define WAVEPROB_LOOPS "core/tap_sums_loops.h"
#include "core/each_variant.h"

// Baseline is always offered; the AVX2 and portable tables are passed only where the build defines
// them, and for_this_processor chooses among those given.
const loops& chosen() {
  return for_this_processor(baseline::table, WAVEPROB_IF_AVX2(&avx2::table),
                            WAVEPROB_IF_PORTABLE(&portable::table));
}

}  // namespace

void weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  chosen().weighted_sum(dst, t, n);
}

void add_weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  chosen().add_weighted_sum(dst, t, n);
}

bool finite_weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  return chosen().finite_weighted_sum(dst, t, n);
}

bool checked_weighted_sum(double* dst, const weighted_sources& t, const double* also,
                          std::size_t n) {
  return chosen().checked_weighted_sum(dst, t, also, n);
}

void pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v, std::size_t n) {
  chosen().pair_sum(dst, u, v, n);
}

bool finish_pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v,
                     std::size_t n) {
  return chosen().finish_pair_sum(dst, u, v, n);
}

void shared_weighted_sums(double* const* dst, int count, const double* const* sources,
                          const double* weights, int tap_count, std::size_t n) {
  chosen().shared_weighted_sums(dst, count, sources, weights, tap_count, n);
}

bool all_finite(const double* x, std::size_t n) { return chosen().all_finite(x, n); }

void stream_copy(double* dst, const double* src, std::size_t n) {
  std::size_t i = 0;
#if WAVEPROB_X86_64
  // Streaming stores write 16 aligned bytes: one plain store first if dst
  // is only 8-byte aligned.
  if (n > 0 && reinterpret_cast<std::uintptr_t>(dst) % 16 != 0) {
    // With dst at an address ending in 0x8, this plain store leaves dst + 1 at an address ending
    // in 0x0, which is 16-byte aligned, as _mm_stream_pd requires.
    dst[0] = src[0];
    i = 1;
  }
  // Copies two doubles per streaming store. The loads are unaligned, so src needs no alignment of
  // its own. An odd last element is left for the plain loop below.
  for (; i + 2 <= n; i += 2) _mm_stream_pd(dst + i, _mm_loadu_pd(src + i));
#endif
  // Off x86-64 this loop copies everything. On x86-64 it copies at most the one element left over.
  for (; i < n; ++i) dst[i] = src[i];
}

void stream_fence() {
#if WAVEPROB_X86_64
  // The streaming stores above are weakly ordered, and this fence orders them before any later
  // store.
  _mm_sfence();
#endif
}

}  // namespace waveprob::tap_sums
