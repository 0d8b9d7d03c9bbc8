# The two commands of the README:
#   make run    installs what is missing, builds the game, and starts it
#   make test   installs what is missing, builds, and runs every test
# and for packagers:
#   make package  a Debian package (build/package/zelko_*.deb)
# Everything else goes through CMake (CMakePresets.json).

PACKAGES := cmake make g++ pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev seabios \
            xvfb xdotool x11-apps x11-xkb-utils x11-utils xkb-data matchbox-window-manager libx11-dev
PACKAGES += emscripten chromium nodejs
PACKAGES += faketime
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test deps build bench clean
.PHONY: web web-run web-test

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q $$missing; \
	fi

build: deps
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS)

# Only the game is built; it plays in the player's folder, which it makes and
# fills itself (see the README).
run: deps
	cmake --preset default $(CMAKE_FLAGS)
	cmake --build --preset default -j $(JOBS) --target zelko
	build/default/zelko

# Every test twice: the optimised build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) web-test

# The game as a static web page in build/web (index.html, zelko.js, zelko.wasm).
# emscripten's tools need Debian's acorn, which lives in /usr/share/nodejs.
web: deps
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

PACKAGES += dpkg-dev
PACKAGE_DIR := build/package
.PHONY: package

# A build for /usr with Debian's own flags (optimised, hardened), then CPack's DEB
# generator (dependencies from dpkg-shlibdeps). Debian keeps games in /usr/games.
package: deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	    -DZELKO_INSTALL_BINDIR=games -DZELKO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target zelko zelko-headless zelko-dist
	cd $(PACKAGE_DIR) && cpack -G DEB

clean:
	rm -rf build
