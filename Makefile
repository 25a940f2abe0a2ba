# Convenience front end over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# make install PREFIX=... [DESTDIR=...]
PREFIX ?= /usr/local
DESTDIR ?=
# make test WERROR=ON treats compiler warnings as errors (CI does).
WERROR ?= OFF

.PHONY: all build run install test test-sanitize bench clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (not the tests), starts it on the bundled example
# analysis, then leaves the prompt to the user.
run:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tavo
	cd examples && "$(abspath $(BUILD))/tavo" proc example.tvo\;

# The program in PREFIX/bin, README.md, docs/ and examples/ in
# PREFIX/share/doc/tavo; DESTDIR stages the whole tree below another root.
install:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$(abspath $(PREFIX))" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tavo
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_WERROR=$(WERROR) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

clean:
	rm -rf $(BUILD) build-asan
