# The two commands of the project: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo sanitize fuzz clean format bench install deb

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DVIZIRAZ_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVIZIRAZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Each fuzzing target for FUZZ_SECONDS seconds: clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer; any finding fails.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVIZIRAZ_SANITIZE=ON -DVIZIRAZ_WERROR=ON \
		-DVIZIRAZ_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	sh tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

demo: build
	sh examples/demo.sh $(BUILD)

# Speed and memory against the peers (not part of test): packing, start-up
# and growth, then extraction on five corpora.
bench: build
	sh bench/run.sh $(BUILD)
	sh bench/extract.sh $(BUILD)

# cmake --install, into PREFIX (DESTDIR honoured, as cmake does): the
# programs without their debug information.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package, built by dpkg-buildpackage from debian/, into $(BUILD).
deb:
	sh packaging/build_deb.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-deb build-clang demo-out
