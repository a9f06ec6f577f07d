// The main of the core's and the engine's tests.  The plug-ins pick the
// AVX2 variant of the loops wherever the processor has it, so on such a
// processor nothing else would run the baseline ones, and they never pick
// the portable variant (core/each_variant.h): given --loops=baseline or
// --loops=portable, the tests run with that variant, forced before any
// loop is chosen.
#include <gtest/gtest.h>

#include <cstring>

#include "core/compiler.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--loops=baseline") == 0)
      waveprob::forced_loop_variant() = waveprob::loop_variant::baseline;
    if (std::strcmp(argv[k], "--loops=portable") == 0)
      waveprob::forced_loop_variant() = waveprob::loop_variant::portable;
  }
  return RUN_ALL_TESTS();
}
