# The two entry points of the README: `make run` and `make test`. Builds live in build/.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

HOST_DIR := build/host
ASAN_DIR := build/asan
PPC_DIR  := build/ppc
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps run test test-host test-ppc bench fuzz clean

all: run

deps:
	@sh tools/deps.sh

$(HOST_DIR)/CMakeCache.txt:
	$(CMAKE) -S . -B $(HOST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_TESTS=OFF

run: deps $(HOST_DIR)/CMakeCache.txt
	$(CMAKE) --build $(HOST_DIR) -j $(JOBS) --target nandalg
	$(HOST_DIR)/nandalg $(ARGS)

test: deps test-host test-ppc

test-host:
	$(CMAKE) -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DNANDALG_SANITIZE=ON -DNANDALG_WERROR=ON
	$(CMAKE) --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) -j $(JOBS) --output-on-failure

test-ppc:
	$(CMAKE) -S . -B $(PPC_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-ppc.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_CLI=OFF -DNANDALG_WERROR=ON
	$(CMAKE) --build $(PPC_DIR) -j $(JOBS)
	ctest --test-dir $(PPC_DIR) -j $(JOBS) --output-on-failure

bench: deps
	$(CMAKE) -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DNANDALG_TESTS=OFF -DNANDALG_BENCH=ON
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done

# The libFuzzer harnesses (clang), each from its kept corpus for FUZZ_SECONDS; new findings and
# crash-* inputs land in build/fuzz. Every harness runs even when an earlier one found something;
# the target fails if any did. FUZZERS=mtk_image runs one of them.
FUZZERS ?= job_parser mtk_image
FUZZ_CORPUS_job_parser := corpus
FUZZ_CORPUS_mtk_image := corpus_mtk
FUZZ_LEN_job_parser := 4096
FUZZ_LEN_mtk_image := 8192

fuzz:
	@sh tools/deps.sh fuzz
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DNANDALG_TESTS=OFF \
	  -DNANDALG_SANITIZE=ON -DNANDALG_FUZZ=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -fconstexpr-steps=200000000"
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	failed=""; $(foreach f,$(FUZZERS),mkdir -p $(FUZZ_DIR)/$(FUZZ_CORPUS_$(f)) && \
	  cp tests/fuzz/$(FUZZ_CORPUS_$(f))/* $(FUZZ_DIR)/$(FUZZ_CORPUS_$(f))/ && \
	  (cd $(FUZZ_DIR) && ./fuzz_$(f) -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_LEN_$(f)) -timeout=30 \
	    $(FUZZ_CORPUS_$(f))) || failed="$$failed $(f)";) \
	[ -z "$$failed" ] || { echo "make fuzz: findings from$$failed (their crash-* inputs are in $(FUZZ_DIR))"; exit 1; }

clean:
	rm -rf build
