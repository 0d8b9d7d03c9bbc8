# The two commands of the README:
#   make run    installs what is missing, builds the game, and starts it
#   make test   installs what is missing, builds, and runs every test
# and for packagers and players who build it themselves:
#   make package     a Debian package (build/package/zelko_*.deb)
#   make install     cmake --install under PREFIX (default /usr/local)
#   make uninstall   removes exactly what make install put under PREFIX
# Everything else goes through CMake (CMakePresets.json).

# The Debian packages, by purpose. Each command installs only what it uses.
# Building and running the game:
RUN_PACKAGES := cmake make g++ pkg-config libsdl2-dev libpng-dev libgif-dev libx11-dev seabios
# The tests add GoogleTest and Google Benchmark, the X tools the real-window
# tests drive the game with, faketime, and acl (setfacl, getfacl):
TEST_TOOLS := libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-xkb-utils x11-utils xkb-data \
              matchbox-window-manager faketime acl
# The web page adds emscripten and nodejs; its tests a browser:
WEB_TOOLS := emscripten nodejs
BROWSER := chromium
# The Debian package adds dpkg-dev (dpkg-buildflags, dpkg-shlibdeps,
# dpkg-parsechangelog) and nothing of the tests or the page.
PACKAGE_TOOLS := dpkg-dev

JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
PACKAGE_DIR := build/package
INSTALL_DIR := build/install

.PHONY: run test build bench clean package install uninstall
.PHONY: web web-run web-test
.PHONY: deps deps-run deps-test deps-web deps-package

# Installs the Debian packages of $(1) that are missing.
define install_missing
	@missing=""; for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q $$missing; \
	fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES))
deps-test:
	$(call install_missing,$(RUN_PACKAGES) $(TEST_TOOLS) $(WEB_TOOLS) $(BROWSER))
deps-web:
	$(call install_missing,$(RUN_PACKAGES) $(WEB_TOOLS))
deps-package:
	$(call install_missing,$(RUN_PACKAGES) $(PACKAGE_TOOLS))
# Everything a developer uses.
deps: deps-test deps-package

# Prints a list, for CI: make -s print-RUN_PACKAGES
print-%:
	@echo $($*)

build: deps-test
	cmake --preset default -DZELKO_TESTS=ON $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS)

# Only the game is built; it plays in the player's folder, which it makes and
# fills itself (see the README). Without GoogleTest installed the build tree
# leaves the tests out.
run: deps-run
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS) --target zelko
	build/default/zelko

# Every test twice: the optimised build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset sanitize -DZELKO_TESTS=ON $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) web-test

# The game as a static web page in build/web (index.html, zelko.js, zelko.wasm).
# emscripten's tools need Debian's acorn, which lives in /usr/share/nodejs.
web: deps-web
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-obj $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build build/web-obj -j $(JOBS)

# Local play at http://127.0.0.1:8000/ (Ctrl+C stops the server).
web-run: web
	@echo "Zelko: http://127.0.0.1:8000/"
	cd build/web && python3 -m http.server 8000 --bind 127.0.0.1

# The page in headless Chromium, against the runner's shots (zelko-headless).
web-test: web build
	cd tests/web && { [ -d node_modules ] || npm ci --no-audit --no-fund; } && node --test web_test.js

bench: build
	bench/run_all.sh build/default

# A build for /usr with Debian's own flags (optimised, hardened) and no
# tests, then CPack's DEB generator (dependencies from dpkg-shlibdeps).
# Debian keeps games in /usr/games. SOURCE_DATE_EPOCH, unless given, is the
# last commit's time, or the date of dist/changelog outside a git checkout:
# every time stamp in the package is that, so the same sources give the same
# bytes.
package: deps-package
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	if [ -z "$${SOURCE_DATE_EPOCH:-}" ]; then \
	  if [ "$$(git rev-parse --show-toplevel 2>/dev/null)" = "$(CURDIR)" ]; then \
	    SOURCE_DATE_EPOCH="$$(git log -1 --format=%ct)"; \
	  else \
	    SOURCE_DATE_EPOCH="$$(dpkg-parsechangelog -l dist/changelog -STimestamp)"; \
	  fi; \
	fi; \
	export SOURCE_DATE_EPOCH; \
	echo "SOURCE_DATE_EPOCH=$$SOURCE_DATE_EPOCH"; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	    -DZELKO_INSTALL_BINDIR=games -DZELKO_TESTS=OFF $(CMAKE_FLAGS) && \
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target zelko zelko-headless zelko-dist && \
	cd $(PACKAGE_DIR) && cpack -G DEB

# cmake --install under PREFIX from a build of its own, configured for that
# prefix and without the tests; make uninstall removes what its manifest
# lists. Root's rights only when the prefix needs them (sudo make install).
install: deps-run
	cmake -S . -B $(INSTALL_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(abspath $(PREFIX))" \
	  -DZELKO_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(INSTALL_DIR) -j $(JOBS) --target zelko zelko-headless zelko-dist
	cmake --install $(INSTALL_DIR) --prefix "$(abspath $(PREFIX))"

uninstall:
	cmake -DMANIFEST=$(INSTALL_DIR)/install_manifest.txt -DPREFIX="$(abspath $(PREFIX))" -P cmake/uninstall.cmake

clean:
	rm -rf build
