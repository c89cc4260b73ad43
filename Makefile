# Front door for the two jobs in the README. Everything else is plain CMake.
JOBS ?= 2

.PHONY: deps demo test build clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release

test: deps
	cmake --preset ci
	cmake --build --preset ci
	ctest --preset ci

clean:
	rm -rf build out
