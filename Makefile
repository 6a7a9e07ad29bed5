# `make run` and `make test` install what is missing, build, then run; see README.md.
VENV   := .venv
PYTHON := $(VENV)/bin/python
BUILD  := build/dev
CMAKE  := $(VENV)/bin/cmake
CTEST  := $(VENV)/bin/ctest
JOBS   ?= $(shell nproc)
export PYTHONPATH := $(CURDIR)/$(BUILD)/python:$(CURDIR)/python

.PHONY: all setup build test test-cpp test-python run clean sanitize

all: build

setup:
	@scripts/setup.sh

$(BUILD)/CMakeCache.txt: | setup
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja -DPython_EXECUTABLE=$(CURDIR)/$(PYTHON)

build: setup $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test-cpp: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	$(PYTHON) -m pytest -q

test: test-cpp test-python

run: build
	$(PYTHON) scripts/run_example.py examples/social.p

clean:
	rm -rf build

# C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer.
SANITIZE_CONFIG = -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/$(VENV)/bin/ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVEL_BUILD_MODULE=OFF -DQUORVEL_BUILD_TESTS=ON
sanitize: setup
	$(CMAKE) -S . -B build/asan $(SANITIZE_CONFIG) \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	$(CMAKE) --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir build/asan --output-on-failure -j $(JOBS)
	$(CMAKE) -S . -B build/tsan $(SANITIZE_CONFIG) -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
	$(CMAKE) --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) --test-dir build/tsan --output-on-failure -j $(JOBS)
