// The loops of core/tap_sums.cpp, included there once for each instruction
// set by core/each_variant.h (hence no include guard): see tap_sums.h for
// what each computes.
namespace WAVEPROB_VARIANT {

// A NaN or an infinity has every exponent bit set: adding one to the
// exponent field then carries into the sign bit, which an OR of such sums
// keeps.
constexpr std::uint64_t exponent_bits = 0x7ff0000000000000u, exponent_one = 0x0010000000000000u;

WAVEPROB_INLINE std::uint64_t carry_if_not_finite(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & exponent_bits) + exponent_one;
}

// What sum_taps checks for finiteness: nothing, its sums, or its sums and
// also[0 .. n-1].
enum class check { none, sums, sums_and_also };

// The sums, and whether what Check names is all finite (sign bit of the
// result clear).
template <int K, bool Accumulate, check Check>
WAVEPROB_INLINE std::uint64_t sum_taps(double* WAVEPROB_RESTRICT dst, const weighted_sources& t,
                                       const double* also, std::size_t n) {
  const double* s[K > 0 ? K : 1];
  double w[K > 0 ? K : 1];
  for (int k = 0; k < K; ++k) {
    s[k] = t.source[k];
    w[k] = t.weight[k];
  }
  std::uint64_t carried = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum = sum + w[k] * s[k][i];
    if (Accumulate)
      dst[i] = dst[i] + sum;
    else
      dst[i] = sum;
    if (Check != check::none) carried |= carry_if_not_finite(sum);
    if (Check == check::sums_and_also) carried |= carry_if_not_finite(also[i]);
  }
  return carried;
}

template <bool Accumulate, check Check>
WAVEPROB_INLINE std::uint64_t by_tap_count(double* dst, const weighted_sources& t,
                                           const double* also, std::size_t n) {
  switch (t.count) {
    case 1:
      return sum_taps<1, Accumulate, Check>(dst, t, also, n);
    case 2:
      return sum_taps<2, Accumulate, Check>(dst, t, also, n);
    case 3:
      return sum_taps<3, Accumulate, Check>(dst, t, also, n);
    case 4:
      return sum_taps<4, Accumulate, Check>(dst, t, also, n);
    case 5:
      return sum_taps<5, Accumulate, Check>(dst, t, also, n);
    case 6:
      return sum_taps<6, Accumulate, Check>(dst, t, also, n);
    case 7:
      return sum_taps<7, Accumulate, Check>(dst, t, also, n);
    case 8:
      return sum_taps<8, Accumulate, Check>(dst, t, also, n);
    default:
      return sum_taps<0, Accumulate, Check>(dst, t, also, n);
  }
}

void weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  by_tap_count<false, check::none>(dst, t, nullptr, n);
}

void add_weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  by_tap_count<true, check::none>(dst, t, nullptr, n);
}

bool finite_weighted_sum(double* dst, const weighted_sources& t, std::size_t n) {
  return (by_tap_count<false, check::sums>(dst, t, nullptr, n) >> 63) == 0;
}

bool checked_weighted_sum(double* dst, const weighted_sources& t, const double* also,
                          std::size_t n) {
  return (by_tap_count<false, check::sums_and_also>(dst, t, also, n) >> 63) == 0;
}

// A tap list's sum at i without the leading +0.0 (count >= 1).
template <int K>
WAVEPROB_INLINE double sum_from_first_tap(const double* const* s, const double* w, int count,
                                          std::size_t i) {
  const int k_end = K > 0 ? K : count;
  double sum = w[0] * s[0][i];
  for (int k = 1; k < k_end; ++k) sum = sum + w[k] * s[k][i];
  return sum;
}

// The tap lists' sources and weights in locals, which the compiler keeps in
// registers.
struct loaded_taps {
  const double* s[max_taps];
  double w[max_taps];
  explicit loaded_taps(const weighted_sources& t) {
    for (int k = 0; k < t.count; ++k) {
      s[k] = t.source[k];
      w[k] = t.weight[k];
    }
  }
};

template <int KU, int KV, bool Finish>
WAVEPROB_INLINE std::uint64_t pair_sum_taps(double* WAVEPROB_RESTRICT dst,
                                            const weighted_sources& u, const weighted_sources& v,
                                            std::size_t n) {
  const loaded_taps a(u), b(v);
  std::uint64_t carried = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double su = sum_from_first_tap<KU>(a.s, a.w, u.count, i);
    const double sv = sum_from_first_tap<KV>(b.s, b.w, v.count, i);
    if (Finish) {
      const double sum = ((dst[i] + su) + sv) + 0.0;
      dst[i] = sum;
      carried |= carry_if_not_finite(sum);
    } else {
      dst[i] = su + sv;
    }
  }
  return carried;
}

template <bool Finish>
WAVEPROB_INLINE std::uint64_t pair_by_tap_count(double* dst, const weighted_sources& u,
                                                const weighted_sources& v, std::size_t n) {
  if (u.count < 1 || v.count < 1) throw_empty_taps();
  // The synthesis filters have four and six non-zero taps.
  if (u.count == 4 && v.count == 6) return pair_sum_taps<4, 6, Finish>(dst, u, v, n);
  return pair_sum_taps<0, 0, Finish>(dst, u, v, n);
}

void pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v, std::size_t n) {
  pair_by_tap_count<false>(dst, u, v, n);
}

bool finish_pair_sum(double* dst, const weighted_sources& u, const weighted_sources& v,
                     std::size_t n) {
  return (pair_by_tap_count<true>(dst, u, v, n) >> 63) == 0;
}

// Output g's sum at i, one element at a time.
WAVEPROB_INLINE double shared_sum_at(const double* const* sources, const double* weights,
                                     int tap_count, int g, std::size_t i) {
  double sum = weights[0] * sources[g + tap_count - 1][i];
  for (int k = 1; k < tap_count; ++k) sum = sum + weights[k] * sources[g + tap_count - 1 - k][i];
  return sum;
}

// shared_weighted_sums for K taps and G outputs known at compile time: the
// K + G - 1 sources are read once per four elements and every output's sum
// is made from them.
template <int K, int G>
WAVEPROB_INLINE void shared_sums_fixed(double* const* dst, const double* const* sources,
                                       const double* weights, std::size_t n) {
  const double* s[K + G - 1];
  for (int t = 0; t < K + G - 1; ++t) s[t] = sources[t];
  double* d[G];
  for (int g = 0; g < G; ++g) d[g] = dst[g];
  four_doubles w[K];
  for (int k = 0; k < K; ++k) w[k] = four_doubles{weights[k], weights[k], weights[k], weights[k]};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    four_doubles x[K + G - 1];
    WAVEPROB_UNROLL(16)
    for (int t = 0; t < K + G - 1; ++t) load_four(x[t], s[t] + i);
    WAVEPROB_UNROLL(4)
    for (int g = 0; g < G; ++g) {
      four_doubles sum = w[0] * x[g + K - 1];
      WAVEPROB_UNROLL(8)
      for (int k = 1; k < K; ++k) sum = sum + w[k] * x[g + K - 1 - k];
      store_four(d[g] + i, sum);
    }
  }
  for (; i < n; ++i)
    for (int g = 0; g < G; ++g) d[g][i] = shared_sum_at(s, weights, K, g, i);
}

void shared_weighted_sums(double* const* dst, int count, const double* const* sources,
                          const double* weights, int tap_count, std::size_t n) {
  if (tap_count < 1) throw_empty_taps();
  if (count == 4 && tap_count == 4) return shared_sums_fixed<4, 4>(dst, sources, weights, n);
  if (count == 4 && tap_count == 6) return shared_sums_fixed<6, 4>(dst, sources, weights, n);
  if (count == 4 && tap_count == 2) return shared_sums_fixed<2, 4>(dst, sources, weights, n);
  for (int g = 0; g < count; ++g)
    for (std::size_t i = 0; i < n; ++i)
      dst[g][i] = shared_sum_at(sources, weights, tap_count, g, i);
}

bool all_finite(const double* x, std::size_t n) {
  std::uint64_t carried = 0;
  for (std::size_t i = 0; i < n; ++i) carried |= carry_if_not_finite(x[i]);
  return (carried >> 63) == 0;
}

const loops table = {weighted_sum, add_weighted_sum, finite_weighted_sum,  checked_weighted_sum,
                     pair_sum,     finish_pair_sum,  shared_weighted_sums, all_finite};

}  // namespace WAVEPROB_VARIANT
