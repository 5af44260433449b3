# The two everyday commands:
#   make demo   build for the default interpreter and run examples/demo.py;
#               one line says what it builds, the build's output goes to
#               $(BUILD)/demo-build.log and is shown only when the build fails
#   make test   build everything and run every test through ctest
# For developers:
#   make test-sanitize   the whole suite under ASan and UBSan, in a Debug build
#                        of its own (SANITIZE_BUILD) for the oldest and the
#                        newest interpreter (SANITIZE_PYTHONS)
#   make boundary-record writes the committed record of the managed boundary
#                        (src/bindings/catalogue/boundary.record) from the
#                        catalogue, after a deliberate change of the boundary;
#                        every build stops while the two differ
BUILD ?= build
PYTHON ?= python3
JOBS  ?= $(shell nproc)
DEMO_LOG = $(BUILD)/demo-build.log
# The interpreter the demo is built for, as the build chooses it: the python3
# on PATH when it is one of 3.8 to 3.13, else the newest of those found.
DEMO_PYTHON = $(or $(shell python3 -c 'import sys; v = sys.version_info[:2]; \
  print("Python %d.%d" % v if (3, 8) <= v <= (3, 13) else "")' 2>/dev/null),the newest CPython found)
SANITIZE_BUILD   ?= build-sanitize
SANITIZE_PYTHONS ?= oldest;newest

MAKEFLAGS += --no-print-directory

# Configures $(BUILD) unless CMake generated its build system there already (a
# configure that failed leaves a cache behind, but no build system).
CONFIGURE = test -f $(BUILD)/CMakeFiles/TargetDirectories.txt || cmake -S . -B $(BUILD)

.PHONY: all configure build demo test test-sanitize bench boundary-record clean

all: build

configure:
	@$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo:
	@echo "make demo: building the module for $(DEMO_PYTHON) and the stand-ins" \
	  "(the first build takes half a minute to a few minutes, by the cores; its output goes to $(DEMO_LOG))"
	@mkdir -p $(BUILD)
	@{ { $(CONFIGURE); } && \
	   cmake --build $(BUILD) -j $(JOBS) --target qrn_demo_deps; } >$(DEMO_LOG) 2>&1 || \
	 { cat $(DEMO_LOG) >&2; echo "make demo: the build failed (its output above is in $(DEMO_LOG))" >&2; exit 1; }
	@QRN_BUILD_DIR=$(abspath $(BUILD)) tools/pyrun default examples/demo.py

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	@test "$(abspath $(SANITIZE_BUILD))" != "$(abspath $(BUILD))" || \
	  { echo "SANITIZE_BUILD must not be the normal build folder $(BUILD)" >&2; exit 2; }
	cmake -S . -B $(SANITIZE_BUILD) --log-level=WARNING -DCMAKE_BUILD_TYPE=Debug -DQRN_SANITIZE=ON \
	  "-DQRN_PYTHONS=$(SANITIZE_PYTHONS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	tools/test-sanitize $(SANITIZE_BUILD) -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target qrn_bench_deps
	QRN_BUILD_DIR=$(abspath $(BUILD)) tools/pyrun default bench/run.py

boundary-record:
	$(PYTHON) tools/bindgen/bindgen.py record

clean:
	rm -rf $(BUILD)
