# `make run` installs what building the module and running the examples need, builds the module,
# then runs the examples; `make test` installs the rest, builds everything and runs every suite.
# See README.md.
VENV   := .venv
PYTHON := $(VENV)/bin/python
BUILD  := build/dev
CMAKE  := $(VENV)/bin/cmake
CTEST  := $(VENV)/bin/ctest
JOBS   ?= $(shell nproc)
# ccache keys objects by paths relative to the checkout, so clones share them.
export CCACHE_BASEDIR := $(CURDIR)
export PYTHONPATH := $(CURDIR)/$(BUILD)/python:$(CURDIR)/python

.PHONY: all setup setup-run module build test test-cpp test-python test-stubs test-wheel wheel run \
  clean sanitize sanitize-address sanitize-thread fuzz-build tsan-build fuzz fuzz-smoke format format-check

all: build

# Everything: the module's needs, then the tests', the sanitizers', the fuzzers' and the wheel's.
setup:
	@scripts/setup.sh test

setup-run:
	@scripts/setup.sh run

# The dev build: the module always; the C++ tests and their tools once `make build` asked for them
# (GoogleTest is installed by `make setup` only).
CONFIGURE = $(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja -DPython_EXECUTABLE=$(CURDIR)/$(PYTHON)

# Either build then lets .venv/bin/python import the module as built and the package beside it,
# from any directory: a .pth file in the venv names their two directories.
MODULE_PATH := $(CURDIR)/$(BUILD)/python:$(CURDIR)/python
ON_VENV_PATH = @$(PYTHON) -c 'import pathlib, sys, sysconfig; \
  pathlib.Path(sysconfig.get_path("purelib"), "quorvel-checkout.pth").write_text( \
  sys.argv[1].replace(":", "\n") + "\n")' $(MODULE_PATH)

# The dev build as a unity build (UNITY=ON, as the sanitizer builds below) compiles each batch of
# up to eight sources of a target in one compiler run: a build from nothing takes half the
# processor time, but an edit to one source compiles its whole batch again (README.md, *Building
# and testing*). UNITY=ON or UNITY=OFF on make's command line sets it for the build directory, which
# keeps it; without it, a new build directory is a unity build when `make run` makes it (and CI:
# .ci/run), and is not when `make build` or `make test` does.
UNITY ?=
UNITY_BATCH := -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
# $(call UNITY_DEFINE,<default>): UNITY if given, else the default for a new build directory.
UNITY_DEFINE = $(if $(UNITY),-DCMAKE_UNITY_BUILD:BOOL=$(UNITY),$(if \
  $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_UNITY_BUILD:BOOL=$(1))) $(UNITY_BATCH)
UNITY_CHANGE = @[ -z "$(UNITY)" ] || grep -qs '^CMAKE_UNITY_BUILD:BOOL=$(UNITY)$$' $(BUILD)/CMakeCache.txt \
  || $(CONFIGURE) $(call UNITY_DEFINE)

module: setup-run
	@[ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DQUORVEL_BUILD_TESTS=OFF $(call UNITY_DEFINE,ON)
	$(UNITY_CHANGE)
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target _quorvel
	$(ON_VENV_PATH)

build: setup
	@grep -qs '^QUORVEL_BUILD_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  $(CONFIGURE) -DQUORVEL_BUILD_TESTS=ON $(call UNITY_DEFINE,OFF)
	$(UNITY_CHANGE)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	$(ON_VENV_PATH)

test-cpp: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The test files' tests spread over PYTEST_WORKERS processes (pytest-xdist), each with its own
# PostgreSQL server when it needs one; those that run on Spark share one worker and its JVM.
# -rs: why each skipped test was skipped.
PYTEST_WORKERS ?= $(JOBS)
test-python: build
	$(PYTHON) -m pytest -q -rs -n $(PYTEST_WORKERS) --dist loadgroup

# The stubs must describe the module as built: every function, parameter and default.
test-stubs: build
	MYPYPATH=python $(VENV)/bin/stubtest _quorvel

# Builds the wheel, then installs it into a fresh venv and uses it there.
test-wheel: wheel
	$(PYTHON) -m pytest -q tests/wheel

# The C++ sources are formatted by clang-format (.clang-format); `make format` rewrites them.
CLANG_FORMAT ?= clang-format-19
FORMATTED = $(shell find src tests fuzz -name '*.cpp' -o -name '*.h' | sort)
format: setup
	@$(CLANG_FORMAT) -i $(FORMATTED)
format-check: setup
	@echo "format-check: $(words $(FORMATTED)) files against .clang-format"
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMATTED)

# Every suite, each run to its end, then one line per suite and the totals; fails if any failed.
test: build
	@$(PYTHON) scripts/test_suites.py

run: module
	@$(PYTHON) scripts/run_example.py --sql DebtFree examples/*.p
	@$(PYTHON) -c 'import sys; print("To use the module: import quorvel in .venv/bin/python, or in" \
	  f" a Python {sys.version_info[0]}.{sys.version_info[1]} of your own with PYTHONPATH={sys.argv[1]}")' \
	  $(MODULE_PATH)

# A wheel for any Linux with the interpreter's version: auditwheel copies libyaml into it and
# gives it the manylinux tag its symbols allow. ccache serves it the objects of `make build`, which
# CMake compiles with `c++` (scikit-build-core would take the interpreter's own compiler name), in
# batches when the dev build has them.
wheel: setup
	rm -rf build/wheel dist
	CXX=$${CXX:-c++} CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) CMAKE_ARGS="$(UNITY_BATCH) $$(sed -n \
	  's/^CMAKE_UNITY_BUILD:BOOL=/-DCMAKE_UNITY_BUILD:BOOL=/p' $(BUILD)/CMakeCache.txt)" \
	  $(PYTHON) -m pip wheel -q --no-deps --no-build-isolation --wheel-dir build/wheel .
	PATH=$(CURDIR)/$(VENV)/bin:$$PATH $(VENV)/bin/auditwheel repair --wheel-dir dist build/wheel/*.whl

clean:
	rm -rf build

# The clang build: the core, the C++ tests and the fuzzers, all under AddressSanitizer and
# UndefinedBehaviorSanitizer with libFuzzer's coverage. `make fuzz` builds the fuzzers of it,
# `make sanitize` its tests. Warnings are not errors here: clang 19 warns about a deprecated
# function that libstdc++ 12's own std::stable_sort calls.
FUZZ_BUILD := build/fuzz
# The sanitizer builds keep line tables only: enough for a report's file and line, and about half
# the compile time of full debug information under clang (a fifth under gcc, which reads -g1 so).
SANITIZER_DEBUG_INFO := -O2 -g1 -DNDEBUG
# They compile as unity builds: each compiler run takes a batch of eight of a target's sources, so
# that the headers and the templates they share are compiled once a batch rather than once a
# source (the clang build's compile time falls by more than a quarter; CMakeLists.txt lists the
# sources that must compile alone).
SANITIZER_UNITY := -DCMAKE_UNITY_BUILD:BOOL=ON $(UNITY_BATCH)
FUZZERS    := parse_fuzzer compile_fuzzer assertion_fuzzer compile_small_stack_fuzzer
FUZZ_CONFIGURE = @grep -qs '^CMAKE_UNITY_BUILD:BOOL=ON$$' $(FUZZ_BUILD)/CMakeCache.txt || \
  $(CMAKE) -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
  -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZER_DEBUG_INFO)" $(SANITIZER_UNITY) \
  -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_MODULE=OFF -DQUORVEL_BUILD_TESTS=ON

# The C++ tests under ASan + UBSan (the clang build), then those that start threads under
# ThreadSanitizer (gcc, optimised: unoptimised, the deep programs of the thread tests take
# minutes under it; its instrumentation misleads gcc's -Wmaybe-uninitialized at -O2, so warnings
# are left to the dev build).
TSAN_BUILD := build/tsan
sanitize: sanitize-address sanitize-thread

sanitize-address: fuzz-build
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

# The clang build whole: the fuzzers and the C++ tests (the tools only the Python tests run, on
# the dev build, are left out).
fuzz-build: setup
	$(FUZZ_CONFIGURE)
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target quorvel_tests $(FUZZERS)

sanitize-thread: tsan-build
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/quorvel_thread_tests

tsan-build: setup
	$(CMAKE) -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_MODULE=OFF -DQUORVEL_BUILD_TESTS=ON \
	  -DQUORVEL_WERROR=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZER_DEBUG_INFO)" $(SANITIZER_UNITY)
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS) --target quorvel_thread_tests

# libFuzzer (clang, ASan + UBSan) over the parser, the compile path, the assertion statements and
# the compile path again on threads with 256 KB of stack, one after the other, FUZZ_SECONDS each.
# An input slower than 10 s is a finding. FUZZ_ARGS passes more options, such as -len_control=0 to
# try long inputs from the start or -jobs=2 -workers=2.
FUZZ_SECONDS ?= 180
FUZZ_ARGS    ?=
# The inputs each fuzzer has found worth keeping, one directory per fuzzer, kept between runs.
FUZZ_CORPUS  ?= fuzz/corpus-work
FUZZ_OPTIONS = -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 $(FUZZ_ARGS)
# ASan finds its symbolizer under this name; without it a finding's stack has no function names.
export ASAN_SYMBOLIZER_PATH ?= $(firstword $(wildcard /usr/bin/llvm-symbolizer-19 /usr/bin/llvm-symbolizer))
fuzz: setup
	$(FUZZ_CONFIGURE)
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS)
	mkdir -p $(FUZZ_CORPUS)/parse $(FUZZ_CORPUS)/compile $(FUZZ_CORPUS)/assertion \
	  $(FUZZ_CORPUS)/compile-small-stack
	$(FUZZ_BUILD)/fuzz/parse_fuzzer $(FUZZ_CORPUS)/parse fuzz/seeds -max_len=8192 $(FUZZ_OPTIONS)
	$(FUZZ_BUILD)/fuzz/compile_fuzzer $(FUZZ_CORPUS)/compile fuzz/compile_seeds \
	  -dict=fuzz/compile.dict -max_len=16384 $(FUZZ_OPTIONS)
	$(FUZZ_BUILD)/fuzz/assertion_fuzzer $(FUZZ_CORPUS)/assertion fuzz/seeds-assertion -max_len=8192 \
	  $(FUZZ_OPTIONS)
	$(FUZZ_BUILD)/fuzz/compile_small_stack_fuzzer $(FUZZ_CORPUS)/compile-small-stack \
	  fuzz/compile_seeds -dict=fuzz/compile.dict -max_len=16384 $(FUZZ_OPTIONS)

# A short fuzzing run keeps the fuzzers building and catches regressions early. It starts from the
# seeds alone, so that a corpus grown by long runs does not lengthen the tests.
fuzz-smoke:
	rm -rf $(FUZZ_BUILD)/smoke-corpus
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10 FUZZ_CORPUS=$(FUZZ_BUILD)/smoke-corpus
