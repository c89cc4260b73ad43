# Front door for the two jobs in the README. Everything else is plain CMake.
JOBS ?= 2

.PHONY: deps demo test build package bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release

# The Debian package of the module, the GStreamer and OBS Studio plug-ins and the renderer:
# build/release/vyrfx-wisptrail_<version>-1_amd64.deb (install it with apt-get install ./...).
package: deps
	cmake --preset release
	cmake --build --preset release-package

# The main job: render the built-in demo clip to out/demo.mp4, out/demo.gif, out/looks.png.
demo: deps
	cmake --preset release
	cmake --build --preset release --target wisptrail-render
	bash tools/wisptrail-render/make-demo.sh build/release out

# The format check comes first (every tracked C/C++ file as clang-format writes it). The Windows
# DLL is cross-built and run under Wine as part of the tests (mingw-w64, wine, xvfb).
# The Debian package is built, installed, used and removed right after the build. The sanitizer
# runs (ASan/UBSan over the suite, TSan over the two-thread test) and the fuzz runs come next, so
# that CTest's summary closes the output.
test: deps
	bash scripts/install-deps.sh windows
	bash scripts/check-format.sh
	cmake --preset ci
	cmake --build --preset ci
	bash scripts/package/check-deb.sh build/ci
	bash scripts/robustness/run-asan.sh
	bash scripts/robustness/run-tsan.sh
	bash scripts/robustness/run-fuzz.sh
	ctest --preset ci

# Benchmarks: Release build, every benchmark, tables in build/bench/results, plots in docs/.
bench:
	bash scripts/install-deps.sh bench
	JOBS=$(JOBS) bash bench/scripts/run-all.sh

clean:
	rm -rf build out
