# The two commands a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build setup run test soak bench fuzz clean install uninstall package check-fresh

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

# The wandering writer's desk check for longer: make soak SEED=7 STEPS=2000.
# A new seed each time unless one is given; each failing walk is cut down for
# up to SHRINK seconds.
SEED ?= $(shell date +%s)
STEPS ?= 1000
SHRINK ?= 180
soak: build
	MIRN_WANDER_SEED=$(SEED) MIRN_WANDER_STEPS=$(STEPS) MIRN_WANDER_SHRINK_SECONDS=$(SHRINK) MIRN_WANDER_SHRINK_TOTAL=86400 \
	  tests/e2e/with-display.sh node tests/e2e/wander.test.mjs $(BUILD)/mirn

# Installs under PREFIX (default /usr/local), inside DESTDIR when one is given.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes what the last install wrote, as its manifest lists it (give the same DESTDIR).
uninstall:
	cmake -DMANIFEST="$(abspath $(BUILD))/install_manifest.txt" -DDESTDIR="$(DESTDIR)" -P scripts/uninstall.cmake

# The Debian package, in the build folder: mirn_VERSION_ARCH.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# The README's commands in a clean Debian 12 root (root and the network needed).
check-fresh:
	scripts/check-fresh.sh $(FRESH)

bench: build
	bench/run.sh

# The host's fuzz targets (clang, its own build folder), each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: setup
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
