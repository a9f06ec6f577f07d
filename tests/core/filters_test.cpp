/*
 * Checks atrous_filter, which filters a signal with one of the four tables after spreading the
 * table's taps 2^level samples apart, against hand-worked values and a literal reference design.
 * The filter helper fills its output with 12345.0 first, so a position the filter leaves unwritten
 * breaks the comparison. The tests cover impulse spacing, ramps with mirrored ends, constant
 * signals, negative levels, infinities meeting zero weights, reconstruction from analysis then
 * synthesis, thousands of random bit-exact trials, and the size limits that make the filter throw
 * std::invalid_argument.
 */
#include "core/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "reference.h"
#include "testing.h"

using namespace waveprob;
using testing_support::same_bits;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// The 12345.0 fill marks any entry the filter skips, so same_bits fails on it.
std::vector<double> filter(const std::vector<double>& x, const filter_table& t, int level) {
  std::vector<double> y(x.size(), 12345.0);
  atrous_filter(y.data(), x.data(), static_cast<int>(x.size()), t.taps, t.length, level);
  return y;
}

const filter_table* const all_tables[] = {&analysis_lowpass, &analysis_highpass, &synthesis_lowpass,
                                          &synthesis_highpass};

}  // namespace

TEST(AtrousFilter, ImpulseResponsesStandTheirStepApart) {
  struct expected_response {
    const filter_table* table;
    int first;  // offset of the first response value from the impulse
    std::vector<double> values;
  };
  // The values land step = 2^level apart from the offset first. For example, analysis_lowpass at
  // level 1 with the impulse at 30 puts 0.125, 0.375, 0.375 and 0.125 at 26, 28, 30 and 32.
  const expected_response cases[] = {
      {&analysis_lowpass, -2, {0.125, 0.375, 0.375, 0.125}},
      {&analysis_highpass, -1, {0.5, -0.5}},
      {&synthesis_lowpass, -1, {0.125, 0.375, 0.375, 0.125}},
      {&synthesis_highpass, -2, {-0.03125, -0.21875, -0.6875, 0.6875, 0.21875, 0.03125}},
  };
  const int n = 64, p = 30;
  for (const auto& c : cases) {
    for (int level = 0; level <= 2; ++level) {
      std::vector<double> x(n, 0.0);
      x[p] = 1.0;
      const std::vector<double> y = filter(x, *c.table, level);
      std::vector<double> want(n, 0.0);
      const int step = 1 << level;
      for (std::size_t k = 0; k < c.values.size(); ++k)
        want[p + step * (c.first + static_cast<int>(k))] = c.values[k];
      EXPECT_TRUE(same_bits(want, y)) << "table " << c.table->length << " taps, level " << level;
    }
  }
}

TEST(AtrousFilter, RampAtLevelsZeroAndOne) {
  const std::vector<double> ramp = {1, 2, 3, 4, 5, 6, 7, 8};
  // At index 2 the sum is 0.125·5 + 0.375·4 + 0.375·3 + 0.125·2 = 3.5. At index 0 the value 1.625
  // needs the sample before the start to read 1, so the ends mirror the signal with the edge
  // sample repeated.
  EXPECT_TRUE(
      same_bits({1.625, 2.5, 3.5, 4.5, 5.5, 6.5, 7.375, 7.75}, filter(ramp, analysis_lowpass, 0)));
  EXPECT_TRUE(
      same_bits({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0}, filter(ramp, analysis_highpass, 0)));
  EXPECT_TRUE(
      same_bits({2.375, 3.125, 4, 5, 5.875, 6.625, 7, 7}, filter(ramp, analysis_lowpass, 1)));
  EXPECT_TRUE(same_bits({1, 1, 1, 1, 1, 1, 0.5, -0.5}, filter(ramp, analysis_highpass, 1)));
}

TEST(AtrousFilter, AllOnesPassLowpassExactlyAndVanishUnderHighpass) {
  for (const filter_table* t : all_tables) {
    const int reach = (t->length - 1) / 2;
    for (int level = 0; level <= 3; ++level) {
      // reach << level is the smallest length accepted. For example, analysis_lowpass has 5 taps,
      // so reach is 2 and level 2 needs 8 samples.
      const int n = reach << level;  // exactly at the size limit
      const std::vector<double> y = filter(std::vector<double>(n, 1.0), *t, level);
      const bool highpass = t == &analysis_highpass || t == &synthesis_highpass;
      const double want = highpass ? 0.0 : 1.0;
      EXPECT_TRUE(same_bits(std::vector<double>(n, want), y))
          << t->length << " taps, level " << level;
    }
  }
}

TEST(AtrousFilter, NegativeLevelWeighsEachSampleByTheLastTap) {
  const std::vector<double> x = {2.0, -4.0, std::nan(""), inf, -0.0};
  for (const filter_table* t : {&analysis_lowpass, &analysis_highpass, &synthesis_lowpass}) {
    const std::vector<double> y = filter(x, *t, -1);
    // These three tables weigh each sample by zero here. A finite sample gives +0.0, since the sum
    // starts at +0.0 and absorbs -0.0, while NaN and infinity times zero give NaN.
    EXPECT_TRUE(same_bits({0.0, 0.0, 0.0}, {y[0], y[1], y[4]}));  // +0.0, even for -0.0
    EXPECT_TRUE(std::isnan(y[2]) && std::isnan(y[3]));
  }
  const std::vector<double> y = filter(x, synthesis_highpass, -1);
  // 2 · 0.03125 = 0.0625, and -4 · 0.03125 = -0.125.
  EXPECT_EQ(y[0], 0.0625);
  EXPECT_EQ(y[1], -0.125);
  EXPECT_TRUE(std::isnan(y[2]));
  EXPECT_EQ(y[3], inf);
  EXPECT_TRUE(same_bits({0.0}, {y[4]}));  // +0.0 + (0.03125 * -0.0)
}

// At level 1 the five taps spread over d = -4 to 4. The infinity meets every position there, so
// the four nonzero weights give inf, and the zero weights at -3, -1, 1, 3 and 4 give inf · 0 =
// NaN.
TEST(AtrousFilter, InfinityUnderAZeroPositionGivesNaN) {
  const int n = 40, p = 20;
  std::vector<double> x(n, 1.0);
  x[p] = inf;
  const std::vector<double> y = filter(x, analysis_lowpass, 1);
  for (int i = 0; i < n; ++i) {
    const int d = i - p;
    if (d == -4 || d == -2 || d == 0 || d == 2)
      EXPECT_EQ(y[i], inf) << i;
    else if (d >= -3 && d <= 4)
      EXPECT_TRUE(std::isnan(y[i])) << i;
    else
      EXPECT_TRUE(std::isfinite(y[i])) << i;
  }
}

TEST(AtrousFilter, ReconstructsInsideTheFrame) {
  testing_support::value_source source(7);
  for (int level = 0; level <= 3; ++level) {
    const int t = 1 << level;
    // The exact region runs from 3t to n - 2t, which leaves 17 - 2t samples, 9 at level 3.
    const int n = 3 * t + 17;
    const std::vector<double> x = source.values(n, 0.0);
    const std::vector<double> low = filter(x, analysis_lowpass, level);
    const std::vector<double> high = filter(x, analysis_highpass, level);
    const std::vector<double> a = filter(low, synthesis_lowpass, level);
    const std::vector<double> b = filter(high, synthesis_highpass, level);
    bool outside_differs = false;
    for (int i = 0; i < n; ++i) {
      const double back = a[i] + b[i];
      if (i >= 3 * t && i < n - 2 * t)
        EXPECT_NEAR(back, x[i], 1e-12 * 100) << "level " << level << " index " << i;
      else if (std::fabs(back - x[i]) > 1e-9)
        outside_differs = true;
    }
    // The region outside the frame has to differ somewhere, so that the test shows the frame
    // bounds are tight.
    EXPECT_TRUE(outside_differs) << "the frame is not exact, level " << level;
  }
}

TEST(AtrousFilter, MatchesTheLiteralDesignBitForBit) {
  testing_support::value_source source(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    const filter_table& t = *all_tables[trial % 4];
    const int level = source.integer(-2, 4);
    const int reach = (t.length - 1) / 2;
    // A negative level has no size limit, so at least one sample is enough.
    const int minimum = level < 0 ? 1 : reach << level;
    const int n = source.integer(minimum, minimum + 40);
    // Mostly finite signals (the fast path), some with specials anywhere.
    const double special = trial % 3 == 0 ? 0.08 : 0.0;
    std::vector<double> x = source.values(n, special);
    if (trial % 7 == 0) x[source.integer(0, n - 1)] = -0.0;
    std::vector<double> want(n);
    // The reference takes its arguments in another order: input, taps, output, level, length, then
    // the tap count.
    reference::atrous_filter(x.data(), t.taps, want.data(), level, n, t.length);
    ASSERT_TRUE(same_bits(want, filter(x, t, level)))
        << "trial " << trial << ", level " << level << ", n " << n << ", taps " << t.length;
  }
}

TEST(AtrousFilter, RejectsCallsBeyondTheSizeLimit) {
  std::vector<double> x(8, 1.0), y(8);
  // analysis_lowpass has 5 taps, so reach is 2. Level 3 needs 16 samples and throws on 8, while
  // level 2 needs exactly 8 and passes. The 7-tap table at level 2 needs 12 and throws. An even
  // tap count and level 31 are refused as well.
  EXPECT_THROW(atrous_filter(y.data(), x.data(), 8, analysis_lowpass.taps, 5, 3),
               std::invalid_argument);
  EXPECT_NO_THROW(atrous_filter(y.data(), x.data(), 8, analysis_lowpass.taps, 5, 2));
  EXPECT_THROW(atrous_filter(y.data(), x.data(), 8, synthesis_lowpass.taps, 7, 2),
               std::invalid_argument);
  EXPECT_THROW(atrous_filter(y.data(), x.data(), 8, analysis_lowpass.taps, 5, 31),
               std::invalid_argument);
  EXPECT_THROW(atrous_filter(y.data(), x.data(), 8, analysis_lowpass.taps, 4, 0),
               std::invalid_argument);
  // An empty signal passes even at level 40.
  EXPECT_NO_THROW(atrous_filter(y.data(), x.data(), 0, analysis_lowpass.taps, 5, 40));  // n = 0
  // A negative level steps 0 apart.
  EXPECT_EQ(atrous_step(-3), 0);
  EXPECT_EQ(atrous_step(30), 1 << 30);
}
