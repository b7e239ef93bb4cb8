# The two set-up commands: `make run` and `make test` (plus `make bench`).
JOBS ?= $(shell nproc)

.PHONY: run test bench bootstrap build build-test install

# Where `make install` puts the program: $(PREFIX)/bin/mivra.
PREFIX ?= $(HOME)/.local

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS) --target mivra

run: build
	@./build/mivra

# The program is one file (the page, skills and vocabulary are built into
# it), so installing is copying it onto the search path.
install: build
	@install -D -m 0755 build/mivra $(DESTDIR)$(PREFIX)/bin/mivra
	@echo "installed $(DESTDIR)$(PREFIX)/bin/mivra"
	@case ":$$PATH:" in *":$(PREFIX)/bin:"*|*":$(PREFIX)/bin/:"*) ;; \
	  *) echo "warning: $(PREFIX)/bin is not on your PATH: add it (for example" \
	       "'export PATH=\"$(PREFIX)/bin:\$$PATH\"' in ~/.profile) or start $(DESTDIR)$(PREFIX)/bin/mivra by its path" >&2 ;; \
	esac

# Line tables are all a failing test or a sanitizer report needs; full debug
# information made every object a quarter slower to compile.
build-test: bootstrap
	@cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DMIVRA_SANITIZE=ON -DMIVRA_TESTS=ON >/dev/null
	@cmake --build build-test -j $(JOBS)

test: build-test
	@cd build-test && ctest --output-on-failure -j $(JOBS)

bench: bootstrap
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVRA_BENCH=ON >/dev/null
	@cmake --build build -j $(JOBS) --target run_bench

# The concurrent tests under ThreadSanitizer; not part of `make test`.
.PHONY: tsan
tsan: bootstrap
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIVRA_TSAN=ON -DMIVRA_TESTS=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target run_tsan

# Fuzz targets under libFuzzer (clang); not part of `make test`.
.PHONY: fuzz
FUZZ_SECONDS ?= 30
fuzz:
	@scripts/bootstrap --fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVRA_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@scripts/fuzz $(FUZZ_SECONDS)
