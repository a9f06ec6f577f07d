# What every build route compiles, and with which flags: read by
# CMakeLists.txt, by the Octave package's src/Makefile (which includes it)
# and by build_plugins.m.  One "NAME = VALUE" a line, no continued lines;
# paths are relative to the top folder of the sources.

# Libraries: sources compiled once and linked into the targets that name
# them.  The engine also needs threads and the headers of Boost.Math.
library.core = core/filters.cpp core/transform.cpp core/statistics.cpp core/tap_sums.cpp core/window_statistics.cpp
library.gateway = gateway/gateway.cpp
library.engine = engine/engine.cpp engine/strip.cpp engine/kernels.cpp engine/block_wiener.cpp engine/stream.cpp engine/band_model.cpp engine/noise_estimate.cpp engine/thread_team.cpp

# Targets: one compiled function each.  For GNU Octave it is an oct-file
# (with gateway/oct_entry.cpp, and the help text of help/NAME.m, or of the
# file of a line help.NAME, compiled in when there is one); for MATLAB a MEX
# file (with gateway/mex_entry.cpp).
#   target.NAME = PLACE SOURCE... LIBRARY...
# PLACE is "public" (a function on the path, its help file help/NAME.m
# beside it) or "private" (in the private/ folder beside the functions of
# toolbox/, which alone can call it); then the target's own sources and the
# libraries it links, in link order.
target.kelvadra = public plugins/kelvadra.cpp gateway core
target.ardavlek = public plugins/ardavlek.cpp gateway core
target.tormissa = public plugins/tormissa.cpp gateway core
target.pundrel = public plugins/pundrel.cpp gateway core
target.vostrane = public plugins/vostrane.cpp gateway core
target.jebbinor = public plugins/jebbinor.cpp gateway core
target.denoise_engine = private engine/denoise_engine.cpp gateway engine core
help.denoise_engine = engine/denoise_engine.m

# Compiler flags by role, for each family of compilers: "gnu" is GCC and
# clang (MinGW-w64 on Windows), "msvc" Microsoft's.
#   language      the language standard
#   results       always: results reproducible to the bit, no fused
#                 multiply-add, no value-changing optimisation (MSVC's
#                 /fp:precise contracts nothing without /arch:AVX2, which
#                 is never given)
#   warnings      always
#   optimise      the optimised build (every route but a debug build)
#   hidden        everything linked into a target: each target's symbols
#                 stay its own (MSVC exports only what is marked)
#   vector_loops  added for the sources of role.vector_loops (below)
#   link          linking a target (the engine's thread team needs -pthread)
#   link_SYSTEM   linking a target for one system (elf: Linux and the
#                 other ELF systems; windows; macos), added to link
flags.gnu.language = -std=c++17
flags.gnu.results = -ffp-contract=off -fno-fast-math
flags.gnu.warnings = -Wall -Wextra
flags.gnu.optimise = -O2
flags.gnu.hidden = -fvisibility=hidden -fvisibility-inlines-hidden
flags.gnu.vector_loops = -O3 -fno-math-errno -fno-trapping-math
flags.gnu.link = -pthread
flags.gnu.link_elf = -Wl,-Bsymbolic
flags.msvc.language = /std:c++17
flags.msvc.results = /fp:precise
flags.msvc.warnings = /W3
flags.msvc.optimise = /O2

# link_elf: a target's calls into its own code stay its own, whatever the
# host or another plug-in defines (a DLL on Windows and a library on macOS
# bind them so anyway).  The C++ runtime is linked as the host's own tool
# links it (mex, mkoctfile).  The instruction sets need no flags: the AVX2
# variant of the vector loops is chosen per function in the code
# (core/each_variant.h), so every source is compiled once, for every
# processor of its architecture.

# Sources with a role of their own.  vector_loops: element-wise loops
# written to be vectorised; -fno-math-errno lets the square root become one
# instruction and -fno-trapping-math lets selects be vectorised, and
# neither changes a result, only errno and the floating-point exception
# flags, which nothing reads.
role.vector_loops = core/tap_sums.cpp core/window_statistics.cpp engine/kernels.cpp engine/block_wiener.cpp
