# The two commands of the README, and a few for developers.
#   make run    install what is missing, build, start Ovel (local-only; see below)
#   make test   install what is missing, build, run every test
#   make bench  build and run the benchmarks (not part of make test)
#   make fuzz   build the libFuzzer targets with clang-16 and run each a while
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
# No cloud service comes with this project, so `make run` starts Ovel in
# local-only mode; `make run OVEL_LOCAL_ONLY=0` starts it with the cloud
# sign-in instead. The default is handed to the program `run` starts only.
OVEL_LOCAL_ONLY ?= 1

.PHONY: run test bench fuzz setup build sanitize clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@OVEL_LOCAL_ONLY=$(OVEL_LOCAL_ONLY) $(BUILD)/bin/ovel

# In CI (CI=true) or with SANITIZE=1 the run-time and text tests also run
# under ASan+UBSan, and the run-time tests under TSan. Every fuzz target is
# built and run for a few thousand inputs (scripts/fuzz --smoke), so that the
# fuzz build cannot rot unseen; the benchmarks are built (not run) for the
# same reason. All of it comes before the main suite, so that the last line
# printed is the main suite's CTest summary.
test: build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@if [ "$${CI:-}" = "true" ] || [ "$${SANITIZE:-}" = "1" ]; then $(MAKE) --no-print-directory sanitize; fi
	@scripts/fuzz --smoke $(JOBS)
	@scripts/run-tests $(BUILD) $(JOBS) $(CTEST_FLAGS)

sanitize: setup
	@scripts/sanitize $(JOBS)

bench: build
	@scripts/setup bench
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@scripts/run-benchmarks $(BUILD)

# FUZZ_SECONDS per target (default 60); FUZZ_RUNS=N stops each after N inputs.
fuzz: setup
	@scripts/fuzz $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
