# Set-up commands. Each target installs the Debian packages it needs when
# they are missing, then wraps CMake.
#   make demo   build and run the demo on the platform stand-in
#   make test   build everything with the sanitizers and run every test
#   make bench  build in release mode, run the benchmarks and print every
#               ratio against its target
#   make fuzz   build the fuzzers with clang, replay their corpus and fuzz
#               each for FUZZ_SECONDS
#   make scale  build in release mode and run the scale benchmark: views,
#               replication and search over databases of 100,000 documents
#               and more, kept in build/scale/ (SCALE_MAX_DOCUMENTS sets the
#               largest size)

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
# The demo needs the compiler, the build tools and the stand-in's
# libraries; the tests add GoogleTest, the benchmarks Google Benchmark.
DEMO_PACKAGES := cmake ninja-build g++ libsqlite3-dev libicu-dev zlib1g-dev pkg-config libssl-dev
PACKAGES := $(DEMO_PACKAGES) libgtest-dev libgmock-dev
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_TARGETS := fuzz_formula_compile fuzz_formula_eval fuzz_value_check fuzz_ft_query fuzz_compound_render fuzz_richtext_load fuzz_view_design fuzz_simple_actions fuzz_cdfile fuzz_design_records fuzz_action_bars fuzz_form_bodies fuzz_search_criteria fuzz_design_notes fuzz_richtext_edit fuzz_design_lifecycle fuzz_replication fuzz_access fuzz_damaged_notes
BENCH_PACKAGES := libbenchmark-dev fortunes python3
# Repetitions of every benchmark (a few long ones set fewer themselves); the
# table at the end gives the median ratio of them and its spread.
BENCH_REPETITIONS ?= 5
BENCH_RESULTS := build/release/bench-results

# The largest database of the scale benchmark: 100,000, 1,000,000 and
# 4,000,000 documents when it is 4,000,000; below 1,000,000, 100,000 and its
# doublings up to it (400000: 100,000, 200,000 and 400,000).
SCALE_MAX_DOCUMENTS ?= 4000000
# Runs of every operation; the table gives the median of each figure.
SCALE_REPETITIONS ?= 3
# Saves of every document when the databases are made (the replication
# rows are stated for 16; 1 makes them as a bulk load does, for the view
# rows alone, in a tenth of the time).
SCALE_SAVES ?= 16
SCALE_DIR := build/scale

.PHONY: all deps demo-deps fuzz-deps install-packages demo test bench scale fuzz clean

all: test

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

demo-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(DEMO_PACKAGES)"

fuzz-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES) $(FUZZ_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

build/release/build.ninja: | demo-deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF

# The test and fuzz builds fail on any warning of the library or the
# stand-in.
build/asan/build.ninja: | deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF \
	  -DKV_WARNINGS_AS_ERRORS=ON

# The demo builds only the programs it runs, not the benchmarks.
DEMO_TARGETS := kvdemo lockerdemo locker first

demo: demo-deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target $(DEMO_TARGETS)
	./examples/run-demo.sh build/release

test: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: demo-deps build/release/build.ninja
	@$(MAKE) --no-print-directory install-packages WANTED="$(BENCH_PACKAGES)"
	cmake -S . -B build/release -DKV_BUILD_BENCH=ON
	cmake --build build/release -j $(JOBS)
	@rm -rf $(BENCH_RESULTS); mkdir -p $(BENCH_RESULTS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] || continue; \
	  case "$$b" in */bench_scale) continue;; esac; \
	  "$$b" --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_display_aggregates_only=true \
	    --benchmark_out=$(BENCH_RESULTS)/$$(basename $$b).json --benchmark_out_format=json || exit 1; \
	done
	@python3 bench/report.py $(BENCH_RESULTS) | tee $(BENCH_RESULTS)/table.md

# The scale benchmark is not part of make bench: making its databases takes
# minutes at 100,000 documents and hours at 4,000,000 (they are
# kept in build/scale/ and reused). Its table is printed and kept in
# build/scale/table.md.
scale: demo-deps build/release/build.ninja
	@$(MAKE) --no-print-directory install-packages WANTED="$(BENCH_PACKAGES)"
	cmake -S . -B build/release -DKV_BUILD_BENCH=ON
	cmake --build build/release -j $(JOBS) --target bench_scale
	@mkdir -p $(SCALE_DIR)
	SCALE_DIR=$(SCALE_DIR) SCALE_MAX_DOCUMENTS=$(SCALE_MAX_DOCUMENTS) SCALE_SAVES=$(SCALE_SAVES) build/release/bench/bench_scale \
	  --benchmark_repetitions=$(SCALE_REPETITIONS) --benchmark_out=$(SCALE_DIR)/results.json \
	  --benchmark_out_format=json

build/fuzz/build.ninja: | fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKV_BUILD_FUZZ=ON -DKV_BUILD_BENCH=OFF -DKV_WARNINGS_AS_ERRORS=ON

fuzz: fuzz-deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@for t in $(FUZZ_TARGETS); do \
	  work=build/fuzz/corpus-$$t; rm -rf $$work; mkdir -p $$work; \
	  echo "== $$t: corpus replay, then $(FUZZ_SECONDS) s of fuzzing"; \
	  build/fuzz/tests/fuzz/$$t -runs=0 tests/fuzz/corpus/$$t > build/fuzz/$$t.replay.log 2>&1 \
	    || { tail -60 build/fuzz/$$t.replay.log; exit 1; }; \
	  log=build/fuzz/$$t.log; \
	  build/fuzz/tests/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $$work tests/fuzz/corpus/$$t > $$log 2>&1 || { tail -60 $$log; exit 1; }; \
	  grep -E '^stat::(number_of_executed_units|new_units_added)' $$log; \
	done

clean:
	rm -rf build
