# The two commands a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build setup run test bench fuzz clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/mirn $(FILES)

test: build
	cd $(BUILD) && ctest --output-on-failure

bench: build
	bench/run.sh

# The host's fuzz targets (clang, its own build folder), each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: setup
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
