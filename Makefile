# The two commands of the README, and the targets around them.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: run test test-sanitize deps configure build bench fuzz fuzz-run fuzz-replay clean install deb

deps:
	@./scripts/install-deps.sh run build test

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVESSAN_TESTS=ON \
	  -DLORVESSAN_BENCH=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the desktop program needs: no test or benchmark libraries are installed or built.
run:
	@./scripts/install-deps.sh run build
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVESSAN_TESTS=OFF \
	  -DLORVESSAN_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target lorvessan
	./$(BUILD)/bin/lorvessan

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVESSAN_SANITIZE=ON \
	  -DLORVESSAN_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

fuzz:
	@./scripts/install-deps.sh build fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLORVESSAN_SANITIZE=ON \
	  -DLORVESSAN_FUZZ=ON -DLORVESSAN_DESKTOP=OFF -DLORVESSAN_TESTS=OFF -DLORVESSAN_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each fuzzer for SECONDS seconds on its corpus (new inputs go to a scratch folder).
fuzz-run: fuzz
	@for f in $(FUZZ_BUILD)/bin/fuzz_*; do n=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$n; \
	  echo "== $$n"; $$f -max_total_time=$(SECONDS) -rss_limit_mb=2048 $(FUZZ_BUILD)/corpus/$$n fuzz/corpus/$$n || exit 1; done

# Runs every committed corpus file once through its fuzzer.
fuzz-replay: fuzz
	@for f in $(FUZZ_BUILD)/bin/fuzz_*; do n=$$(basename $$f); \
	  if [ -d fuzz/corpus/$$n ]; then echo "== $$n"; $$f -runs=0 -rss_limit_mb=2048 fuzz/corpus/$$n || exit 1; fi; done

# Into CMAKE_INSTALL_PREFIX (default /usr/local; DESTDIR is honoured), binaries stripped.
install: build
	cmake --install $(BUILD) --strip

# The Debian package of the installed tree, in $(BUILD)/.
deb: build
	@./scripts/install-deps.sh package
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
