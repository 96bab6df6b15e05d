# One-word entry points; the build itself is CMake's.
BUILD ?= build
BUILD_TYPE ?= Release
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# Warnings are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)
SANITIZE ?= OFF

CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKESTROVA_WERROR=$(WERROR) \
              -DKESTROVA_SANITIZE=$(SANITIZE) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

.PHONY: all deps build test test-sanitize install bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=$(BUILD)-sanitize BUILD_TYPE=Debug SANITIZE=ON

install: build
	cmake --install $(BUILD)

bench: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DKESTROVA_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS) --target kestrova_bench
	$(BUILD)/kestrova_bench

clean:
	rm -rf $(BUILD)
