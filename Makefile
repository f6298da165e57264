# The two commands of the README: `make run` and `make test`. Each installs what is missing,
# builds, then runs the application or every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PRESET ?= release

.PHONY: setup build run test test-core test-page test-asan test-tsan bench page clean

setup:
	@bash scripts/setup.sh

# The page's build output (dist/), which the program embeds. npm ci runs when the lock file
# changed, the page build when any of its sources did.
PAGE_SOURCES := $(shell find page/src page/public page/index.html page/package.json page/vite.config.ts \
                  page/tsconfig.json -type f 2>/dev/null)

page: setup
	@if [ -f page/package.json ]; then $(MAKE) --no-print-directory dist/index.html; fi

page/node_modules/.package-lock.json: page/package-lock.json
	cd page && npm ci --no-audit --no-fund --loglevel=error

dist/index.html: page/node_modules/.package-lock.json $(PAGE_SOURCES)
	cd page && npm run --silent build

build: setup page
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@./build/$(PRESET)/bin/vantrel

test: test-core test-page

test-core: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The page's unit tests and type check, then its build and the real-browser check (Debian's
# chromium driven by playwright-core; screenshots in build/page-e2e), when the page exists.
test-page: setup
	@if [ -f page/package.json ]; then \
	  cd page && npm ci --no-audit --no-fund --loglevel=error && npm run --silent typecheck && npm test --silent \
	    && npm run --silent build -- --logLevel warn && npm run --silent e2e; \
	fi

# The core's tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	@$(MAKE) --no-print-directory test-core PRESET=asan

# The concurrent parts' tests (task pool, watcher, cache and store, token counting, command
# dispatch, the cache's writes behind the answers, reads confined to a workspace folder shared by
# the counting tasks, the walk while folders vanish) under ThreadSanitizer.
TSAN_TESTS ?= TaskPool|FsWatcher|WatcherService|CacheService|CacheState|CacheWriter|CacheSavedBehindTheAnswer|CountingReadsAFileOnce|StoreRegistry|AutoSave|TokenService|Dispatch\.|FileTree\.FoldersThatVanish|WorkspaceRoot|WorkspaceConfinement
test-tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target vantrel_tests
	@ctest --preset tsan -j $(JOBS) -R '$(TSAN_TESTS)'

bench: build
	@for b in build/$(PRESET)/bin/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build dist
