# Convenience entry points; the build itself is CMake.
BUILD ?= build
JOBS ?= 2
# ASan + UBSan build with clang and libFuzzer (no Octave MEX files).
SANITIZE_BUILD ?= build-sanitize

# The first configuration of $(BUILD) by the demo, the benchmark, the
# example or the package leaves the tests and benchmarks out: they need
# GoogleTest and more, which these jobs do not.  A later `make build`
# turns them on.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
CONFIGURE_LIGHT = $(CONFIGURE) \
  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DWAVEPROB_TESTS=OFF -DWAVEPROB_BENCHMARKS=OFF)

.PHONY: all deps demo-deps build demo bench example test check sanitize-build test-sanitize \
        test-cross dist clean

all: build

# What the tests need (and the demo).
deps:
	./tools/install-deps test

# What the demo, the benchmark, the example and the package need.
demo-deps:
	./tools/install-deps demo

# Everything: plug-ins, tests, benchmarks.
build: deps
	$(CONFIGURE) -DWAVEPROB_TESTS=ON -DWAVEPROB_BENCHMARKS=ON
	cmake --build $(BUILD) -j$(JOBS)

# The main job: build the oct-files (nothing else), then denoise the bundled
# image in Octave; the pictures go to $(BUILD)/demo.
demo: demo-deps
	$(CONFIGURE_LIGHT)
	cmake --build $(BUILD) -j$(JOBS) --target demo

# The denoiser against non-local means on the bundled images (PSNR, time),
# then at photograph scale (time against one kelvadra call, memory).
bench:
	./tools/install-deps bench
	$(CONFIGURE_LIGHT) -DWAVEPROB_BENCH_PYTHON=/usr/bin/python3
	cmake --build $(BUILD) -j$(JOBS) --target bench

# Transform and rebuild a generated image at levels 0 to 4.
example: demo-deps
	$(CONFIGURE_LIGHT)
	cmake --build $(BUILD) -j$(JOBS) --target example

# Every test: the normal build's, the sanitizer build's, then the builds for
# Windows and 64-bit ARM Linux.
test: check
	$(MAKE) test-sanitize
	$(MAKE) test-cross

# The normal build: C++ tests, Octave tests, bad-input battery, memory checks.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The GNU Octave package, $(BUILD)/waveprob-VERSION.tar.gz, for `pkg install`.
dist: demo-deps
	$(CONFIGURE_LIGHT)
	cmake --build $(BUILD) --target dist

sanitize-build: deps
	CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release -DWAVEPROB_FUZZ=ON \
	  -DWAVEPROB_PLAIN_TESTS=OFF
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)

# Core and gateway tests and the kept fuzz corpus under the sanitizers, then a
# short fixed-seed fuzz run of each plug-in.
test-sanitize: sanitize-build
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The core, the engine and the gateways with their tests built for 64-bit
# Windows (MinGW-w64, run under Wine) and 64-bit ARM Linux (run under
# qemu-user), in $(BUILD)/cross-*; a system whose tools are missing is
# skipped with a note.
test-cross: deps
	BUILD=$(BUILD) JOBS=$(JOBS) tools/cross-test

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
