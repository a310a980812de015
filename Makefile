# Entry points for a fresh machine: `make play` and `make test` (see README).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build play test package web test-web test-package crash-test format-check build-asan test-asan fuzz fuzz-check fuzz-long bench bench-web bench-server bench-cluster load-test screens clean

setup:
	bash scripts/setup

# Playing needs only the game: its packages and its one binary, no tests or benchmarks.
play:
	bash scripts/setup game
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPURRVALE_TESTS=OFF -DPURRVALE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target purrvale
	./build/app/purrvale $(ARGS)

build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPURRVALE_WERROR=ON -DPURRVALE_TESTS=ON -DPURRVALE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# The Debian packages purrvale_VERSION_amd64.deb and purrvale-server_VERSION_amd64.deb in
# build-package/, from a Release build of only the two binaries and their packaged files.
# Compiled with Debian's hardening flags (those of `dpkg-buildflags` with hardening=+all).
PACKAGE_CXXFLAGS = -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection
PACKAGE_LDFLAGS = -Wl,-z,relro,-z,now
package:
	bash scripts/setup package
	cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DPURRVALE_PACKAGE=ON -DPURRVALE_TESTS=OFF -DPURRVALE_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$(PACKAGE_CXXFLAGS)" -DCMAKE_C_FLAGS="$(PACKAGE_CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(PACKAGE_LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack

# Builds, checks, installs, runs and purges both packages on this machine (root).
test-package: package
	bash scripts/test-packages build-package

# Crash safety at length (not in .ci/run; `make test` runs a short version): the game killed with
# SIGKILL CRASH_KILLS times during play, the service as often during writes on SQLite and on
# PostgreSQL, every restart checked against what was saved or answered before the kill.
CRASH_KILLS ?= 1000
crash-test: build
	PURRVALE_CRASH_KILLS=$(CRASH_KILLS) ctest --test-dir build --output-on-failure -j $(JOBS) -R '^crash\.|ServiceKill'

build-asan: setup
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPURRVALE_WERROR=ON -DPURRVALE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE nosan

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPURRVALE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Each fuzz target runs for FUZZ_SECONDS on its seed corpus; a crash fails the run.
FUZZ_SECONDS ?= 60
fuzz-check: fuzz
	bash scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# Each fuzz target in turn for FUZZ_LONG_SECONDS with FUZZ_WORKERS jobs, on a corpus kept in
# build-fuzz/corpus/ between runs; prints executions and corpus growth per target.
FUZZ_LONG_SECONDS ?= 600
FUZZ_WORKERS ?= 6
fuzz-long: fuzz
	bash scripts/run-fuzzers-long build-fuzz $(FUZZ_LONG_SECONDS) $(FUZZ_WORKERS)

bench: build
	bash scripts/run-benchmarks build

# Load test of purrvale-server with wrk (SQLite, PostgreSQL, nginx static ceiling, sessions,
# one instance against two) on loopback.
bench-server: build
	bash bench/server/load.sh build

# One instance behind nginx against two on one PostgreSQL, each on CPUs of its own; see
# bench/server/load.sh for the knobs (ROUNDS, DURATION, *_CORES).
bench-cluster: build
	BACKENDS=pg-scale bash bench/server/load.sh build

# 50 clients x (2,000 orders + 2,000 updates) on SQLite and PostgreSQL, every reply checked
# against the store; see bench/server/load-test.sh for the knobs.
load-test: build
	bash bench/server/load-test.sh build

# Every picture of the README and docs/, drawn from the scripts beside them.
screens: build
	bash scripts/screens build

# The game for the browser in build-web/web/: index.html with page.js and page.css, index.js,
# index.wasm, index.worker.js and index.data (the fonts), built with Debian's Emscripten against
# the libraries scripts/web-deps builds from Debian's sources into a cache outside the tree (built
# once, then reused).
# `purrvale-server serve --web-root build-web/web` serves it.
# emcc wants Debian's node modules (NODE_PATH) and runs best on Debian's python3 (see scripts/web-deps).
EMCC_ENV = NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
PAGE_FILES = index.html page.js page.css
GAME_FILES = index.js index.wasm index.worker.js index.data
web:
	bash scripts/setup web
	mkdir -p build-web
	$(EMCC_ENV) JOBS=$(JOBS) bash scripts/web-deps > build-web/deps.txt
	$(EMCC_ENV) emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DPURRVALE_WERROR=ON -DPURRVALE_WEB_PREFIX="$$(tail -n 1 build-web/deps.txt)" \
	  -DCMAKE_CROSSCOMPILING_EMULATOR="$$(command -v node);--no-experimental-fetch" $(CMAKE_FLAGS)
	$(EMCC_ENV) cmake --build build-web -j $(JOBS) --target purrvale
	mkdir -p build-web/web
	cd build-web/app && cp $(PAGE_FILES) $(GAME_FILES) ../web/

# The whole journey of a player on a phone in Debian's chromium (phone viewport, touch), the page
# served by purrvale-server --web-root: it loads and draws the board, a drag merges two cats and the
# coins change, a reload keeps the board, a stand-in login registers the account on that service
# and an order placed in the page is in `purrvale-server orders list`. It plays the page's test
# build (the player's page and a probe of where the game draws things, tests/web/page_probe.cpp)
# from build-web/web-probe; the pictures go to docs/screens/web-*.png. tests/web's modules come
# with `scripts/setup web`.
test-web: web build
	$(EMCC_ENV) cmake --build build-web -j $(JOBS) --target purrvale_page_probe
	mkdir -p build-web/web-probe
	cd build-web/app && cp $(PAGE_FILES) ../web-probe/
	cd build-web/tests/web && cp $(GAME_FILES) ../../web-probe/
	cd tests/web && node journey.mjs ../../build/server/purrvale-server ../../build-web/web-probe ../../docs/screens

# The browser build's benchmarks (not in .ci/run; figures to read, never pass/fail), its pages
# served by purrvale-server --web-root: page load to first frame on loopback with a cold and a
# warm cache, the size of the files a player downloads (raw, gzip, brotli), the game page's frame
# work while played, and the board bot's frame times in chromium against the native headless bot's
# (build/, as `make bench`), in one run. See bench/web/run.mjs.
bench-web: web build
	$(EMCC_ENV) cmake --build build-web -j $(JOBS) --target bench_web_bot
	node bench/web/run.mjs build/server/purrvale-server build-web/web build-web/bench/web build/bench/game/bench_game_bot

# Every C++ source as clang-format would write it.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build build-asan build-fuzz build-package build-web
