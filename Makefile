# Two commands on a fresh Debian 12 machine:
#   make run    install dependencies, build, run the program
#   make test   install dependencies, build, run every test
BUILD_DIR ?= build
# Tests run one per processor.
JOBS ?= $(shell nproc)
# The test suite's one patience factor, read once from the machine's load
# before the build (scripts/test-patience): the waits inside the tests and
# CTest's limits are a quiet machine's times that many times. Set it to wait
# longer on a machine busier than its load shows at the start.
ifndef ORVANE_TEST_PATIENCE
ORVANE_TEST_PATIENCE := $(shell scripts/test-patience)
endif
export ORVANE_TEST_PATIENCE
# A compiler takes a third of a GiB on most units and up to 1.4 GiB on the
# heaviest, a batch of test files (cmake/testing.cmake) up to 1.6 GiB, release
# or sanitizer: eight compilers per seven free GiB (22 of them held 15 GiB at
# most of 23 free, a sanitizer build), at most one per processor, and among
# them one test program's per two free GiB, read when the build starts.
MEMORY_JOBS = $(shell awk -v n=$$(nproc) '/^MemAvailable:/ { j = int($$2 * 8 / 7 / 1048576); print (j < 1 ? 1 : (j > n ? n : j)) }' /proc/meminfo)
TEST_COMPILE_JOBS ?= $(shell awk '/^MemAvailable:/ { j = int($$2 / 2 / 1048576); print (j < 1 ? 1 : j) }' /proc/meminfo)
BUILD_JOBS ?= $(MEMORY_JOBS)
ASAN_JOBS ?= $(MEMORY_JOBS)
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test unit-test bench asan-test fuzz-test fuzz-build fuzz-run fuzz-long screenshots clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=$(WERROR) -DORVANE_TEST_COMPILE_JOBS=$(TEST_COMPILE_JOBS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(BUILD_JOBS)

run: build
	$(BUILD_DIR)/app/orvane

# Every test in the release build (each test program also once whole), a
# short run of each fuzz target, then every test again under the sanitizers.
# The fuzz targets build while the release tests run: their clang compiles
# take well under the GiB each that ASAN_JOBS counts, which leaves the tests
# their memory.
test: build
	@$(MAKE) --no-print-directory --output-sync=target -j2 unit-test fuzz-build
	@$(MAKE) --no-print-directory fuzz-run
	@$(MAKE) --no-print-directory asan-test

unit-test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout $$((200 * $(ORVANE_TEST_PATIENCE)))

bench: build
	@for b in $$(find $(BUILD_DIR)/bench -type f -name "bench_*" -perm -u+x | sort); do echo "== $$b"; $$b || exit 1; done

# The libraries and their tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test:
	@$(MAKE) --no-print-directory unit-test BUILD_DIR=build-asan JOBS=$(ASAN_JOBS) BUILD_JOBS=$(ASAN_JOBS) CMAKE_FLAGS="-DORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_BENCH=OFF"

# The main window, each tree and the dialogs in both themes, taken by the window
# tests, into $(BUILD_DIR)/screenshots.
screenshots: build
	ctest --test-dir $(BUILD_DIR) -R "Frontend.(WindowEndToEnd|RestartEndToEnd)" --output-on-failure

# clang 14 builds the fuzz targets and the libraries they link (so both
# compilers stay supported there), instrumented for libFuzzer, then each fuzz
# target runs FUZZ_SECONDS from its seeds.
FUZZ_SECONDS ?= 4
fuzz-test: fuzz-build
	@$(MAKE) --no-print-directory fuzz-run

fuzz-build: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_BUILD_BENCH=OFF -DORVANE_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz --parallel $(ASAN_JOBS) --target fuzz_targets

fuzz-run:
	ctest --test-dir build-fuzz --output-on-failure --parallel $(JOBS) -L fuzz

# Before a change to a reader of outside input lands: each fuzz target
# FUZZ_LONG_SECONDS (three minutes) from its seeds, FUZZ_LONG_JOBS at once,
# those whose names match FUZZ_TARGETS (a CTest pattern: fuzz_audio for the
# audio readers). What a run finds joins the seeds (docs/building.md).
FUZZ_LONG_SECONDS ?= 180
FUZZ_LONG_JOBS ?= 6
FUZZ_TARGETS ?= .
fuzz-long:
	@$(MAKE) --no-print-directory fuzz-build FUZZ_SECONDS=$(FUZZ_LONG_SECONDS)
	ctest --test-dir build-fuzz --output-on-failure --parallel $(FUZZ_LONG_JOBS) -L fuzz -R '$(FUZZ_TARGETS)'

clean:
	rm -rf build build-asan build-fuzz
