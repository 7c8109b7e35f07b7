# The two commands of the README, `make demo` and `make test`; then `make
# bench` and `make package`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all demo test bench package deps configure build clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The door in this terminal on the shipped demo wall, with you as the caller;
# builds the door alone. DEMO_ARGS go to tavi (e.g. --cp437).
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tavi
	@demo/run-demo.sh $(BUILD)/tavi $(DEMO_ARGS)

# Builds everything and runs every test; first installs what the tests run
# besides the build (the fuzzers' compiler, chromium, binkd and crashmail).
test:
	@scripts/install-deps.sh --test
	@$(MAKE) --no-print-directory build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds the release binary in its own directory and prints the benchmarks'
# table; BENCH_ARGS=--quick for fewer repetitions.
bench:
	@scripts/install-deps.sh --bench
	@bench/run.sh $(BENCH_ARGS)

# The Debian package of the release build (in $(PACKAGE_BUILD), installing
# under /usr): the programs, their manual pages, the help texts, the
# copyright and the changelog; the only .deb left there. Two builds of one
# commit give the same bytes, wherever they are built.
PACKAGE_BUILD ?= build-package
package:
	@scripts/install-deps.sh --package
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVI_TESTS=OFF \
		-DTAVI_REPRODUCIBLE=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/*.deb
	@cd $(PACKAGE_BUILD) && cpack

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
