# The two everyday commands:
#   make demo   build for the default interpreter and run examples/demo.py;
#               the build's output goes to $(BUILD)/demo-build.log and is
#               shown only when the build fails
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
