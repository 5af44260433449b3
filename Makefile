# The two everyday commands:
#   make demo   build for the default interpreter and run examples/demo.py
#   make test   build everything and run every test through ctest
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all configure build demo test bench clean

all: build

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target qrn_demo_deps
	QRN_BUILD_DIR=$(abspath $(BUILD)) tools/pyrun default examples/demo.py

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target qrn_demo_deps
	QRN_BUILD_DIR=$(abspath $(BUILD)) tools/pyrun default bench/conversions.py

clean:
	rm -rf $(BUILD)
