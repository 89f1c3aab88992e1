# Top-level driver. `make demo` and `make test` set up everything they need.
TREES := host asan win64 win32
JOBS ?= $(shell nproc)
CTEST_ARGS ?=
FUZZ_SECONDS ?= 5

.PHONY: all build bootstrap configure demo test test-host test-wine bench clean format screenshots

all: build

bootstrap:
	@tools/bootstrap

configure: bootstrap
	@for t in $(TREES); do \
	  [ -f build/$$t/CMakeCache.txt ] || cmake --preset $$t >/dev/null || exit 1; \
	done

build: configure
	@for t in $(TREES); do \
	  echo "== building build/$$t"; \
	  cmake --build build/$$t -j $(JOBS) || exit 1; \
	done

demo: build
	@tools/demo

test: build
	@status=0; \
	echo "== host tests (AddressSanitizer + UBSan)"; \
	ctest --test-dir build/asan --output-on-failure $(CTEST_ARGS) || status=1; \
	echo "== fuzz targets: every one built (clang, libFuzzer) and run $(FUZZ_SECONDS) s from its seeds"; \
	tools/fuzz $(FUZZ_SECONDS) all || status=1; \
	echo "== portable code alone: the generic build (no processor-specific paths) and its host tests"; \
	{ [ -f build/generic/CMakeCache.txt ] || cmake --preset generic >/dev/null; } && \
	  cmake --build build/generic -j $(JOBS) >/dev/null && \
	  ctest --test-dir build/generic --output-on-failure $(CTEST_ARGS) || status=1; \
	echo "== Windows tests under Wine"; \
	ctest --test-dir build/win64 --output-on-failure $(CTEST_ARGS) || status=1; \
	tools/wine --shutdown; \
	exit $$status

# Configured again so that a peer installed since the tree was made is found.
bench: configure
	@cmake --preset host >/dev/null
	@cmake --build build/host -j $(JOBS)
	@for t in win32 win64; do \
	  if [ -f build/$$t/CMakeCache.txt ]; then \
	    cmake --build build/$$t -j $(JOBS) --target zipstub || exit 1; \
	  else \
	    echo "bench: build/$$t is not configured; zipstub_$$t is not measured" >&2; \
	  fi; \
	done
	@# The programs timed under Wine, built as the shipped module is.
	@[ -f build/bench64/CMakeCache.txt ] || cmake --preset bench64 >/dev/null
	@cmake --build build/bench64 -j $(JOBS) --target zipstub zipextract floor_writer
	@tools/bench

# The pictures of docs/images, from the built programs under Wine (not run by CI).
screenshots: build
	@tools/screenshots

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build/host build/asan build/win64 build/win32 build/generic build/fuzz build/bench64
