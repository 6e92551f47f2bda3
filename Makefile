# Entry points for people and CI. Every target installs what is missing first.
# The configurations are the presets of CMakePresets.json; BUILD_DIR moves
# the everyday one, CMAKE_FLAGS adds to it.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench fidelity sanitize tsan fuzz juce8 validate clean demo install instrument soak

all: build

deps:
	bash scripts/install-deps

# An instrument's name is forgotten here: it belongs to make instrument alone,
# and a refused one must not stop every later build.
configure: deps
	cmake --preset default -B $(BUILD_DIR) -UVH_INSTRUMENT $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The demo instrument in $(BUILD_DIR)/demo: container, plug-in copies beside it,
# demo.wav and editor.png.
DEMO_TARGETS = vh-pack vh-import vh-render vh-demo-assets Vormak_Halvic_VST3 Vormak_Halvic_LV2 Vormak_Halvic_Standalone

demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
	bash scripts/make-demo $(BUILD_DIR)

# An instrument of its own beside the system's plug-in: the plug-in (VST3, LV2,
# Standalone) named NAME, with an identity derived from the name, and the
# container of the folder DATA (NAME.bin, or Vormak_Halvic.bin as vh-import and
# vh-pack write it) beside it as NAME.bin, all in $(BUILD_DIR)/instruments/NAME.
# Only the format wrappers are compiled for it. Each instrument built stays
# there, so several can be built and installed one after another.
NAME ?=
DATA ?=
instrument: deps
	@if [ -z "$(NAME)" ] || [ -z "$(DATA)" ]; then \
	  echo 'make instrument: give the name and the data folder, as in make instrument NAME="Colombo Kit" DATA=DIR' >&2; exit 1; fi
	cmake --preset default -B $(BUILD_DIR) $(CMAKE_FLAGS) -DVH_INSTRUMENT="$(NAME)"
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vh_instrument vh-pack
	bash scripts/make-instrument $(BUILD_DIR) "$(NAME)" "$(DATA)"

# The plug-ins into ~/.vst3 and ~/.lv2 (PREFIX, VST3_DIR and LV2_DIR move them)
# with a container: the demo's unless CONTAINER names another. With NAME and
# DATA, the instrument that make instrument builds from them instead.
PREFIX ?= $(HOME)
CONTAINER ?= $(BUILD_DIR)/demo/Vormak_Halvic.bin

ifeq ($(NAME),)
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
	@if [ "$(CONTAINER)" = "$(BUILD_DIR)/demo/Vormak_Halvic.bin" ] && [ ! -f "$(CONTAINER)" ]; then \
	  bash scripts/make-demo $(BUILD_DIR); fi
	PREFIX="$(PREFIX)" bash scripts/install-plugins $(BUILD_DIR) "$(CONTAINER)"
else
install: instrument
	PREFIX="$(PREFIX)" bash scripts/install-plugins $(BUILD_DIR) "$(BUILD_DIR)/instruments/$(NAME)/$(NAME).bin" "$(NAME)"
endif

# An hour (SOAK_SECONDS) of dense random MIDI through the demo's streamed patch
# with vh-render: finite output, no late reads, memory flat after warm-up.
# Not part of make test.
soak: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vh-render vh-soak-midi $(DEMO_TARGETS)
	bash scripts/soak $(BUILD_DIR)

bench: build
	bash scripts/install-deps bench
	bash scripts/run-benchmarks $(BUILD_DIR)

# FluidR3 GM imported with vh-import and played by vh-render, note by note
# against FluidSynth playing the font itself: envelope, level, release,
# spectrum and the hi-hat choke, each with its goal. Status 0 unless something
# fails to run; FIDELITY_FLAGS=--strict fails on a missed goal too (see
# bench/fidelity/fidelity.py --help). Debian's Python, which has numpy.
FIDELITY_FLAGS ?=
FIDELITY_PYTHON ?= /usr/bin/python3
fidelity: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vh-import vh-render
	bash scripts/install-deps fidelity
	$(FIDELITY_PYTHON) bench/fidelity/fidelity.py --build $(BUILD_DIR) $(FIDELITY_FLAGS)

# The unit tests and the host checks, editors open included (the plug-in built
# the same way, loaded through the framework's hosts) under the address, leak
# and undefined-behaviour sanitisers. The build (clang, in build-asan) is also
# instrumented for coverage and holds the fuzz targets, so make sanitize and
# make fuzz share one compile of the framework.
UBSAN_OPTIONS = halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/scripts/ubsan.supp
SANITIZE_ENV = UBSAN_OPTIONS=$(UBSAN_OPTIONS) \
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp
# With editors open the framework loads the X libraries, and unloads them with
# its last window; what they keep in their own globals is then reported as
# leaked from a library that is gone, with nothing to tell it from our own, so
# the editor checks run without the leak check (the checks above cover leaks).
SANITIZE_EDITOR_ENV = UBSAN_OPTIONS=$(UBSAN_OPTIONS) ASAN_OPTIONS=detect_leaks=0
sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS) --target vh_tests vh_host_tests vh_host_editor_tests
	$(SANITIZE_ENV) build-asan/bin/vh_tests
	$(SANITIZE_ENV) build-asan/bin/vh_host_tests
	$(SANITIZE_EDITOR_ENV) bash scripts/with-display build-asan/bin/vh_host_editor_tests

# The tests where threads meet (the loader, the audio thread and the message
# thread, the window's polling among them), under the thread sanitiser, in a
# build folder of their own.
TSAN_TESTS = *Streaming*:*ProgramChanges*:*PatchChange*:*Reload*
TSAN_EDITOR_TESTS = *ReloadsWhile*
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp"
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target vh_tests vh_editor_tests
	$(TSAN_ENV) build-tsan/bin/vh_tests --gtest_filter='$(TSAN_TESTS)'
	$(TSAN_ENV) bash scripts/with-display build-tsan/bin/vh_editor_tests --gtest_filter='$(TSAN_EDITOR_TESTS)'

# Every fuzz target (one per fuzz/*Fuzz.cpp) for FUZZ_SECONDS each, built in
# the sanitisers' folder.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS) --target vh_fuzz_targets
	bash scripts/run-fuzzers build-asan $(FUZZ_SECONDS)

# The plug-in and the host checks (instruments built side by side among them)
# built against JUCE 8, from the release in the shared folder (unpacked once
# into the build folder) or from an unpacked JUCE named by JUCE_SOURCE, so
# nothing is downloaded. The shared folder lies beside this checkout, or beside
# the repository it was cloned from (a clean clone may be made anywhere);
# JUCE_ARCHIVE names the archive directly.
JUCE_ARCHIVE_IN_SHARED = shared/juce/JUCE-8.0.12.tar.gz
CLONED_FROM := $(shell git config --get remote.origin.url 2>/dev/null)
JUCE_ARCHIVE ?= $(firstword $(wildcard $(CURDIR)/../$(JUCE_ARCHIVE_IN_SHARED) $(CLONED_FROM)/../$(JUCE_ARCHIVE_IN_SHARED)) \
                $(CURDIR)/../$(JUCE_ARCHIVE_IN_SHARED))
JUCE8_UNPACKED = $(CURDIR)/build-juce8/juce8-src/JUCE-8.0.12
JUCE_SOURCE ?= $(JUCE8_UNPACKED)
juce8: deps
	@if [ "$(JUCE_SOURCE)" = "$(JUCE8_UNPACKED)" ] && [ ! -f "$(JUCE8_UNPACKED)/CMakeLists.txt" ]; then \
	  if [ ! -f "$(JUCE_ARCHIVE)" ]; then \
	    echo "make juce8: no JUCE 8.0.12 archive at $(JUCE_ARCHIVE); name one with JUCE_ARCHIVE=FILE or an unpacked JUCE with JUCE_SOURCE=DIR" >&2; \
	    exit 1; fi; \
	  mkdir -p build-juce8/juce8-src && tar -xzf "$(JUCE_ARCHIVE)" -C build-juce8/juce8-src; fi
	cmake --preset juce8 -DFETCHCONTENT_SOURCE_DIR_JUCE="$(JUCE_SOURCE)"
	cmake --build --preset juce8 -j $(JOBS) --target Vormak_Halvic_VST3 Vormak_Halvic_LV2 Vormak_Halvic_Standalone vh_host_tests vh_instrument_tests
	build-juce8/bin/vh_host_tests
	build-juce8/bin/vh_instrument_tests

# pluginval at strictness 10 on the demo's VST3, with the demo container beside
# it, under a display (the editor tests open windows). pluginval is built
# against the system's JUCE by the shared folder's script, found as the JUCE 8
# archive is, into VALIDATOR_DIR, and reused from there; VALIDATOR_FLAGS adds
# options (--random-seed 0x... repeats the random choices of a failed run).
VALIDATOR_IN_SHARED = shared/validator/build-pluginval
VALIDATOR_BUILDER ?= $(firstword $(wildcard $(CURDIR)/../$(VALIDATOR_IN_SHARED) $(CLONED_FROM)/../$(VALIDATOR_IN_SHARED)) \
                     $(CURDIR)/../$(VALIDATOR_IN_SHARED))
VALIDATOR_DIR ?= $(CURDIR)/build-validator
VALIDATOR_FLAGS ?=
validate: demo
	bash scripts/validate $(BUILD_DIR) "$(VALIDATOR_BUILDER)" "$(VALIDATOR_DIR)" $(VALIDATOR_FLAGS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-juce8 build-validator
