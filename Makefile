# Thin wrapper over the CMake presets; see README.md.
PRESET ?= release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test asan-test demo bench bench-reader fuzz install package clean

all: build

build:
	cmake --preset $(PRESET) $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

# Configure, build and run every test.
test: build
	ctest --preset $(PRESET) -j $(JOBS)

asan-test:
	$(MAKE) test PRESET=asan

# Convert the bundled sample into build/HONMON.
# It prints what the README's example session shows: the build's own lines
# only when it fails.
demo:
	@echo "building build/$(PRESET)/honmonconv"
	@mkdir -p build && cmake --preset $(PRESET) > build/demo-build.log 2>&1 && \
	  cmake --build --preset $(PRESET) -j $(JOBS) --target honmonconv >> build/demo-build.log 2>&1 \
	  || { cat build/demo-build.log; exit 1; }
	build/$(PRESET)/honmonconv examples/sample/dict.idx build/HONMON
	@echo "wrote build/HONMON ($$(wc -c < build/HONMON) bytes)"

bench: build
	bench/run-bench.sh build/$(PRESET)

# The reader and the mount, on the own set that `make bench` makes.
bench-reader: build
	mkdir -p build/bench-out
	build/$(PRESET)/reader_bench build/bench-data/text/set/dict.idx $${ROUNDS:-5} build/bench-out/reader-bench.out
	bench/mount-bench.sh build/$(PRESET)

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

PREFIX ?= /usr/local
install: build
	cmake --install build/$(PRESET) --prefix $(PREFIX)

# A .deb and a .tar.gz in build/package/packages (CPack), from a build of
# its own; and, where MinGW-w64 is installed, a .zip for Windows beside them.
package:
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -B packages
	@if command -v x86_64-w64-mingw32-g++-posix > /dev/null; then \
	  cmake --preset windows-package > /dev/null && cmake --build --preset windows-package -j $(JOBS) && \
	  (cd build/windows-package && cpack -B ../package/packages); fi
	@ls build/package/packages/*.deb build/package/packages/*.tar.gz build/package/packages/*.zip 2>/dev/null

clean:
	rm -rf build
