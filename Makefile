# Two commands on a fresh Debian 12 machine:
#   make run    install dependencies, build, run the program
#   make test   install dependencies, build, run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# A sanitizer compiler takes up to 1 GiB: one per free GiB, at most one per processor.
ASAN_JOBS ?= $(shell awk -v n=$$(nproc) '/^MemAvailable:/ { j = int($$2 / 1048576); print (j < 1 ? 1 : (j > n ? n : j)) }' /proc/meminfo)
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test unit-test bench asan-test fuzz-test screenshots clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/app/orvane

# Every test in the release build, then again under the sanitizers, then the
# clang build of every library and a short run of each fuzz target.
test: unit-test asan-test fuzz-test

unit-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 600

bench: build
	@for b in $$(find $(BUILD_DIR)/bench -type f -name "bench_*" -perm -u+x | sort); do echo "== $$b"; $$b || exit 1; done

# The libraries and their tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	@$(MAKE) --no-print-directory unit-test BUILD_DIR=build-asan JOBS=$(ASAN_JOBS) CMAKE_FLAGS="-DORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_BENCH=OFF"

# The main window, each tree and the dialogs in both themes, taken by the window
# tests, into $(BUILD_DIR)/screenshots.
screenshots: build
	ctest --test-dir $(BUILD_DIR) -R "Frontend.(WindowEndToEnd|RestartEndToEnd)" --output-on-failure

# clang 14 builds every library (so both compilers stay supported) instrumented
# for libFuzzer, then each fuzz target runs FUZZ_SECONDS from its seeds.
FUZZ_SECONDS ?= 4
fuzz-test: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_BUILD_BENCH=OFF -DORVANE_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz --parallel $(ASAN_JOBS) --target orvane_libraries fuzz_targets
	ctest --test-dir build-fuzz --output-on-failure --parallel $(JOBS) -L fuzz

clean:
	rm -rf build build-asan build-fuzz
