# One-word entry points; the build itself is CMake's.
BUILD ?= build
BUILD_TYPE ?= Release
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# Warnings are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)
SANITIZE ?= OFF

# VapourSynth, for its plugin: `make vapoursynth` builds it from the source
# archive into a prefix outside the clone, where it survives clean clones and
# where the build looks for it.
VAPOURSYNTH_ARCHIVE ?= ../shared/vapoursynth/vapoursynth-R65.tar.xz
VAPOURSYNTH_PREFIX ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/kestrova/vapoursynth-R65

CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKESTROVA_WERROR=$(WERROR) \
              -DKESTROVA_SANITIZE=$(SANITIZE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
              -DVAPOURSYNTH_PREFIX=$(VAPOURSYNTH_PREFIX)

# The fuzz targets: clang, AddressSanitizer and UndefinedBehaviorSanitizer, in
# a build folder of their own; each runs FUZZ_SECONDS. FUZZ_TARGETS names
# some of them (y4m, frame), as in `make fuzz FUZZ_TARGETS=frame`.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: all deps deps-arm64 vapoursynth build build-minimal build-clang test test-sanitize test-threads \
        test-cpus test-arm64 fuzz demo install deb bench clean

all: build

# Installs the Debian packages that are missing; only deps, vapoursynth, test,
# demo and test-arm64 run it, and only test-arm64 asks for the arm64 ones.
deps:
	@scripts/install-deps.sh

deps-arm64:
	@scripts/install-deps.sh --arm64

vapoursynth: deps
	JOBS=$(JOBS) scripts/build-vapoursynth.sh $(VAPOURSYNTH_ARCHIVE) $(VAPOURSYNTH_PREFIX)

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# The module and the command with nothing but the compiler, CMake and lld:
# no GStreamer element, no VapourSynth plugin, no OBS filter, no media
# files, no preview, no tests but a check that such a command refuses media
# files.
MINIMAL_BUILD ?= $(BUILD)-minimal
build-minimal:
	cmake -S . -B $(MINIMAL_BUILD) -DKESTROVA_GSTREAMER=OFF -DKESTROVA_VAPOURSYNTH=OFF \
	      -DKESTROVA_MEDIA=OFF -DKESTROVA_PREVIEW=OFF -DKESTROVA_OBS=OFF -DKESTROVA_TESTS=OFF \
	      -DKESTROVA_WERROR=$(WERROR)
	cmake --build $(MINIMAL_BUILD) -j$(JOBS)
	tests/no_media_test.sh $(MINIMAL_BUILD)

# Everything the default build makes, tests included, compiled by clang with
# warnings as errors, whose warnings are not gcc's. Built, not run: the tests
# run on the gcc build.
CLANG_BUILD ?= $(BUILD)-clang
build-clang:
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DKESTROVA_WERROR=ON
	cmake --build $(CLANG_BUILD) -j$(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=$(BUILD)-sanitize BUILD_TYPE=RelWithDebInfo SANITIZE=ON

# The command's tests, which run it with several threads (its media runs among
# them), the host's, the VapourSynth plugin's worker pool, and the GStreamer
# element's, whose properties change from another thread while it filters,
# built with ThreadSanitizer.
TSAN_BUILD ?= $(BUILD)-tsan
test-threads:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_THREAD_SANITIZER=ON \
	      -DKESTROVA_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target kestrova_cli_tests kestrova_tests kestrova_gst_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=66:suppressions=$(CURDIR)/tests/tsan.supp \
	    ctest --output-on-failure -j$(JOBS) -R '^(Cli|FramePool|WorkerPool|GstKestrova|cli_media)'

# The objects of the libraries with instruction sets' files in build folder $(1).
O0_OBJECTS = find $(1) -name '*.cpp.o' \( -path '*kestrova_core.dir*' -o -path '*kestrova_convert.dir*' \
               -o -path '*kestrova_select_stages.dir*' \)

# The filter's and the conversions' tests on emulated CPUs (SSE2 only, SSE4.2,
# AVX2), and the
# instruction sets' objects of an unoptimised build, where inline functions are
# emitted out of line, checked for symbols outside their own namespace, and the
# filter's for the tests' stages.
test-cpus: build
	tests/emulated_cpus.sh $(BUILD)
	cmake -S . -B $(BUILD)-O0 -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_TESTS=ON -DKESTROVA_WERROR=$(WERROR)
	cmake --build $(BUILD)-O0 -j$(JOBS) --target kestrova_core kestrova_convert kestrova_select_stages
	tests/isa_symbols_test.sh $$($(call O0_OBJECTS,$(BUILD)-O0))
	tests/stage_symbols_test.sh $$(find $(BUILD)-O0 -name '*.cpp.o' -path '*kestrova_core.dir*')

# The aarch64 cross build (cmake/aarch64-linux-gnu.cmake) without the front
# ends that need more than the standard library, and its tests under
# qemu-aarch64: all but those that run the build's programs natively or
# limit the memory of an emulated command (the emulator maps more than the
# command does); qemu's CPU has ASIMD, so the ladders must pick NEON. Then
# the aarch64 command against the native one, and the NEON objects of an
# unoptimised build, where inline functions are emitted out of line,
# checked for symbols outside their own namespace, and the filter's for the
# tests' stages.
ARM64_BUILD ?= build-arm64
ARM64_SKIPPED = ^(docs_.*|pipe_hints_keep_fields_apart|install_finds_module|Cli\.OutOfMemoryIsOneLineOfTheCommands)$$
test-arm64: deps-arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	      -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKESTROVA_WERROR=$(WERROR) -DKESTROVA_MEDIA=OFF \
	      -DKESTROVA_GSTREAMER=OFF -DKESTROVA_VAPOURSYNTH=OFF -DKESTROVA_PREVIEW=OFF -DKESTROVA_OBS=OFF
	cmake --build $(ARM64_BUILD) -j$(JOBS)
	cd $(ARM64_BUILD) && KESTROVA_EXPECT_CPU_LEVEL=neon ctest --output-on-failure -j$(JOBS) \
	    -E '$(ARM64_SKIPPED)'
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target kestrova_cli
	tests/arm64_command_test.sh $(BUILD) $(ARM64_BUILD)
	cmake -S . -B $(ARM64_BUILD)-O0 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	      -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_TESTS=ON -DKESTROVA_WERROR=$(WERROR) -DKESTROVA_MEDIA=OFF \
	      -DKESTROVA_GSTREAMER=OFF -DKESTROVA_VAPOURSYNTH=OFF -DKESTROVA_PREVIEW=OFF -DKESTROVA_OBS=OFF
	cmake --build $(ARM64_BUILD)-O0 -j$(JOBS) --target kestrova_core kestrova_convert kestrova_select_stages
	NM=aarch64-linux-gnu-nm tests/isa_symbols_test.sh $$($(call O0_OBJECTS,$(ARM64_BUILD)-O0))
	NM=aarch64-linux-gnu-nm tests/stage_symbols_test.sh $$(find $(ARM64_BUILD)-O0 -name '*.cpp.o' \
	  -path '*kestrova_core.dir*')

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	      -DKESTROVA_SANITIZE=ON -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DKESTROVA_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target kestrova_fuzz_y4m kestrova_fuzz_frame
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Writes the built-in sample, filters it and draws a preview of its first frame.
DEMO = $(CURDIR)/demo
demo: deps
	$(MAKE) build
	@mkdir -p $(DEMO)
	$(BUILD)/kestrova -y --sample $(DEMO)/sample.y4m
	$(BUILD)/kestrova -y $(DEMO)/sample.y4m $(DEMO)/filtered.y4m
	$(BUILD)/kestrova -y --preview $(DEMO)/preview.png $(DEMO)/sample.y4m
	@echo
	@echo "sample (input):   $(DEMO)/sample.y4m"
	@echo "filtered output:  $(DEMO)/filtered.y4m"
	@echo "preview (PNG):    $(DEMO)/preview.png  (source | result | selection)"
	@echo "watch with:       ffplay $(DEMO)/filtered.y4m"

install: build
	cmake --install $(BUILD)

# The Debian packages of the tree, checked by lintian, in DEB_OUT
# (scripts/build-deb.sh); tests/package_test.sh installs and purges them.
DEB_OUT ?= $(BUILD)-deb
deb:
	scripts/build-deb.sh $(DEB_OUT) $(JOBS)

bench:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DKESTROVA_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS) --target kestrova_bench kestrova_convert_bench
	$(BUILD)/kestrova_bench
	$(BUILD)/kestrova_convert_bench
	cmake --build $(BUILD) -j$(JOBS) --target kestrova_cli
	bench/stream_peers.sh $(BUILD)
	@if $(MAKE) -s -C $(BUILD) help | grep -qw kestrova_media; then \
	  bench/media_peers.sh $(BUILD); \
	else \
	  echo "built without media files: bench/media_peers.sh skipped"; \
	fi
	@if $(MAKE) -s -C $(BUILD) help | grep -qw kestrova_gst; then \
	  cmake --build $(BUILD) -j$(JOBS) --target kestrova_gst && bench/gst_peers.sh $(BUILD); \
	else \
	  echo "built without the GStreamer element: bench/gst_peers.sh skipped"; \
	fi
	@if $(MAKE) -s -C $(BUILD) help | grep -qw kestrova_obs_bench; then \
	  cmake --build $(BUILD) -j$(JOBS) --target kestrova_obs_bench && bench/obs_peers.sh $(BUILD); \
	else \
	  echo "built without the OBS filter or the GStreamer element: bench/obs_peers.sh skipped"; \
	fi
	@if [ -f $(BUILD)/vapoursynth.env ]; then \
	  cmake --build $(BUILD) -j$(JOBS) --target kestrova_vs && bench/vapoursynth_peers.sh $(BUILD); \
	else \
	  echo "VapourSynth was not found: bench/vapoursynth_peers.sh skipped (make vapoursynth builds it)"; \
	fi

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-O0 $(TSAN_BUILD) $(FUZZ_BUILD) $(MINIMAL_BUILD) \
	       $(CLANG_BUILD) $(ARM64_BUILD) $(ARM64_BUILD)-O0 $(DEB_OUT)
